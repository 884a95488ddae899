#pragma once
// Both AIS channels in-process, as the device would run them: 8-bit I/Q to
// floats (b − 128), front end, receiver. Sentences are collected per channel
// instead of going to the outputs. For tests and benchmarks. Either chain:
// the standard one (front end, receiver) or the coherent demodulator.

#include "AisCoherentDemodulator.h"
#include "AisDemodulator.h"
#include "AisFrontEnd.h"
#include "AisReceiver.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

class AisChain {
 public:
  explicit AisChain(AisDemodulator demodulator = AisDemodulator::kStandard);
  ~AisChain();
  AisChain(const AisChain&) = delete;
  AisChain& operator=(const AisChain&) = delete;

  // Feeds bytes in device-sized buffers (102,400 bytes), both channels per buffer.
  void feed(const uint8_t* bytes, std::size_t count);

  // Sentences in the order each channel produced them, and both interleaved.
  const std::vector<std::string>& sentences(char channel) const { return channel == 'A' ? a_ : b_; }
  const std::vector<std::string>& all() const { return all_; }
  // The standard chain's receiver (idle in the coherent chain).
  const AisReceiver& receiver(char channel) const;
  const AisCoherentDemodulator& coherent(char channel) const;
  void clear();

 private:
  struct Channel;
  std::unique_ptr<Channel> channelA_;
  std::unique_ptr<Channel> channelB_;
  std::vector<float> floats_;
  std::vector<std::string> a_;
  std::vector<std::string> b_;
  std::vector<std::string> all_;
};

// One key per whole message: channel, payload of all its sentences and fill
// bits ("A,<payload>,0"). Identifiers and checksums are left out: they shift
// after a missed message, so decodes compare as sets of keys.
std::multiset<std::string> aisMessageKeys(const std::vector<std::string>& sentences);
