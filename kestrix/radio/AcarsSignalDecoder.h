#pragma once
// The decoder at the end of each ACARS channel: envelope samples (10,000/s, in
// blocks from the channelizer) → MSK bits → ACARS blocks → MessageSink.
//
// Runs on its channel's thread; every good block is handed to the sink on that
// thread with the current Unix time, the channel frequency and source 0 (own
// radio). Nothing is reported for dropped blocks.

#include <cstdint>

#include "AcarsBlockDecoder.h"
#include "MessageSink.h"
#include "MskDemodulator.h"
#include "SdrDecoder.h"

class AcarsSignalDecoder : public SdrDecoder {
 public:
  // `sink` is not owned and must outlive the decoder; null drops every block.
  explicit AcarsSignalDecoder(MessageSink* sink);

  void setFrequency(uint32_t hz) { frequencyHz_ = hz; }
  uint32_t frequency() const { return frequencyHz_; }

  void consume(const float* samples, unsigned count) override;
  // Counts the blocks whose check fails (may be null).
  void setCrcFailureCounter(MetricCounter* counter) { blocks_.setCrcFailureCounter(counter); }

  // Counters for diagnostics: bits demodulated and blocks delivered so far.
  uint64_t bitCount() const { return bits_; }
  uint64_t messageCount() const { return messages_; }

 private:
  void deliver();

  uint32_t frequencyHz_ = 0;
  MskDemodulator demodulator_;
  AcarsBlockDecoder blocks_;
  MessageSink* sink_;
  uint64_t bits_ = 0;
  uint64_t messages_ = 0;
};
