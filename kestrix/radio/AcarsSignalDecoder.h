#pragma once
// The decoder at the end of each ACARS channel: envelope samples (10,000/s, in
// blocks from the channelizer) → MSK bits → ACARS blocks → MessageSink.
//
// Runs on its channel's thread; every good block is handed to the sink on that
// thread with the current Unix time, the channel frequency, its signal level
// and source 0 (own radio). Dropped blocks are only counted.

#include <atomic>
#include <cstdint>
#include <optional>

#include "AcarsBlockDecoder.h"
#include "AcarsDecoderStatus.h"
#include "MessageSink.h"
#include "MskDemodulator.h"
#include "SdrDecoder.h"
#include "SignalLevelMeter.h"

class AcarsSignalDecoder : public SdrDecoder, public AcarsDecoderStatus {
 public:
  static constexpr uint32_t kSampleRateHz = 10000;
  // The envelope of a full-scale carrier: the channel keeps the amplitude of
  // the 8-bit samples (b - 128).
  static constexpr float kFullScale = 128.0f;

  // `sink` is not owned and must outlive the decoder; null drops every block.
  explicit AcarsSignalDecoder(MessageSink* sink);

  void setFrequency(uint32_t hz) { frequencyHz_ = hz; }
  uint32_t frequency() const override { return frequencyHz_; }

  void consume(const float* samples, unsigned count) override;
  // Counts the blocks whose check fails (may be null).
  void setCrcFailureCounter(MetricCounter* counter) { blocks_.setCrcFailureCounter(counter); }

  // Counters for diagnostics: bits demodulated and blocks delivered so far.
  uint64_t bitCount() const { return bits_; }
  uint64_t messageCount() const { return messages_.load(std::memory_order_relaxed); }

  // AcarsDecoderStatus.
  uint64_t deliveredBlocks() const override { return messageCount(); }
  uint64_t failedBlockChecks() const override { return blocks_.failedChecks(); }
  std::optional<float> noiseFloorDb() const override { return level_.noiseFloorDb(); }

 private:
  void deliver();

  uint32_t frequencyHz_ = 0;
  MskDemodulator demodulator_;
  AcarsBlockDecoder blocks_;
  MessageSink* sink_;
  uint64_t bits_ = 0;
  std::atomic<uint64_t> messages_{0};
  SignalLevelMeter level_{kSampleRateHz, kFullScale};
};
