#pragma once
// Helpers shared by the radio tests: a sink that keeps what it is given, and
// builders for hand-made transmissions that the generator would refuse.

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "AcarsFrame.h"
#include "Message.h"
#include "MessageSink.h"

struct ReceivedMessage {
  uint32_t time;
  Message message;
};

class CollectingSink : public MessageSink {
 public:
  void processMessage(uint32_t time, const Message& message) override {
    std::lock_guard<std::mutex> lock(mutex_);
    received_.push_back({time, message});
  }
  std::vector<ReceivedMessage> received() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
  }
  std::size_t size() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_.size();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<ReceivedMessage> received_;
};

// Block characters (mode … text) as given, each with odd parity, then the
// terminator, a correct block check sequence and DEL, after the usual pre-key
// and synchronisation.
inline std::vector<uint8_t> rawTransmission(const std::string& body, uint8_t terminator = acarsgen::kEtx,
                                            int prekeyChars = 16) {
  std::vector<uint8_t> out(static_cast<std::size_t>(prekeyChars), 0xFF);
  for (uint8_t c : {uint8_t{'+'}, uint8_t{'*'}, acarsgen::kSyn, acarsgen::kSyn, acarsgen::kSoh}) {
    out.push_back(acarsgen::withOddParity(c));
  }
  std::vector<uint8_t> block;
  for (char c : body) block.push_back(acarsgen::withOddParity(static_cast<uint8_t>(c)));
  block.push_back(acarsgen::withOddParity(terminator));
  const uint16_t bcs = acarsgen::blockCheckSequence(block);
  out.insert(out.end(), block.begin(), block.end());
  out.push_back(static_cast<uint8_t>(bcs & 0xFF));
  out.push_back(static_cast<uint8_t>(bcs >> 8));
  out.push_back(acarsgen::withOddParity(acarsgen::kDel));
  return out;
}

// Offsets of the parts of a transmission with `prekeyChars` pre-key characters.
struct TransmissionLayout {
  std::size_t sync;      // '+'
  std::size_t block;     // mode
  explicit TransmissionLayout(int prekeyChars = 16)
      : sync(static_cast<std::size_t>(prekeyChars)), block(static_cast<std::size_t>(prekeyChars) + 5) {}
};
