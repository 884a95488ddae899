#pragma once
// What one AIS channel reports to the program's metrics: sentences, messages
// by type, frames lost to CRC failures, and the signal and noise levels.
//
// Every call comes from the channel's thread; the counters it updates are
// read by the scrape on another.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "MetricsRegistry.h"

class AisChannelMetrics {
 public:
  // `channel` is 'A' or 'B', the value of the "channel" label.
  explicit AisChannelMetrics(char channel, MetricsRegistry& registry = metricsRegistry());

  // One sentence handed to the outputs; the first sentence of a message also
  // counts the message under its type (1..27).
  void countSentence(const char* sentence);
  // The demodulator's running total of frames lost to a failed CRC; what is
  // new since the last call is added to the counter.
  void publishCrcFailures(uint64_t total);
  // The level of the last sentence's signal and the channel's noise floor,
  // both dB relative to full scale; a value not known (nullopt or NaN) is not
  // published.
  void publishLevels(std::optional<double> signalDbfs, std::optional<double> noiseFloorDbfs);

 private:
  std::string channel_;
  MetricCounter& sentences_;
  MetricCounter& crcFailures_;
  MetricFamily& messages_;
  MetricFamily& signalLevel_;
  MetricFamily& noiseFloor_;
  std::array<MetricCounter*, 64> messagesByType_{};  // looked up once per type
  uint64_t crcFailuresSeen_ = 0;
};

// The message type of an "!AIVDM" sentence that starts a message (fragment
// number 1), from its first payload character; nullopt for later fragments
// and anything malformed.
std::optional<unsigned> aisMessageTypeOf(const char* sentence);
