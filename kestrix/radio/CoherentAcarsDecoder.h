#pragma once
// The decoder at the end of an AcarsBasebandChannel: complex baseband
// (25,000 samples/s) → coherent AM detection → coherent MSK demodulation →
// block decoding with bit-error correction → MessageSink.
//
// Runs on its channel's thread; every good block goes to the sink on that
// thread with the current Unix time, the channel frequency, its signal level,
// the bits corrected in it and source 0, like AcarsSignalDecoder's.

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>

#include "AcarsDecoderStatus.h"
#include "CoherentAmDetector.h"
#include "CoherentMskDemodulator.h"
#include "CorrectingBlockDecoder.h"
#include "FailedBlockCounter.h"
#include "MessageSink.h"
#include "MetricCounter.h"
#include "SdrDecoder.h"
#include "SignalLevelMeter.h"

class CoherentAcarsDecoder : public SdrDecoder, public AcarsDecoderStatus, private MskBitListener {
 public:
  static constexpr uint32_t kSampleRateHz = 25000;
  // The baseband of a full-scale carrier: the channel keeps the amplitude of
  // the 8-bit samples (b - 128).
  static constexpr float kFullScale = 128.0f;

  // `sink` is not owned and must outlive the decoder; null drops every block.
  explicit CoherentAcarsDecoder(MessageSink* sink);

  void setFrequency(uint32_t hz) { frequencyHz_ = hz; }
  uint32_t frequency() const override { return frequencyHz_; }

  // Mirrors the count of failed blocks (see failedBlockChecks) into the
  // channel's metric (may be null: not mirrored).
  void setCrcFailureCounter(MetricCounter* counter) { failures_.setMetric(counter); }

  // `count` floats: I, Q interleaved.
  void consume(const float* samples, unsigned count) override;

  // Counters for diagnostics: syncs found, bits demodulated inside blocks,
  // blocks delivered, and bits corrected in them.
  uint64_t syncCount() const { return demodulator_.syncCount(); }
  uint64_t bitCount() const { return bits_; }
  uint64_t messageCount() const { return messages_.load(std::memory_order_relaxed); }
  uint64_t correctedBitCount() const { return correctedBits_; }
  // Bits corrected in the last block delivered.
  int lastCorrectedBits() const { return blocks_.correctedBits(); }

  // AcarsDecoderStatus. A failed block check is a block begun after a sync
  // that never passed its check, even corrected: given up, ended by a lost
  // carrier or by the next sync.
  uint64_t deliveredBlocks() const override { return messageCount(); }
  uint64_t failedBlockChecks() const override { return failures_.value(); }
  std::optional<float> noiseFloorDb() const override { return level_.noiseFloorDb(); }

 private:
  static constexpr std::size_t kChunk = 512;  // complex samples per pass through the stages

  void onSync() override;
  bool onBit(unsigned bit, float reliability) override;
  void onLoss() override;
  void deliver();
  void countFailedBlock();

  uint32_t frequencyHz_ = 0;
  CoherentAmDetector am_;
  CoherentMskDemodulator demodulator_;
  CorrectingBlockDecoder blocks_;
  MessageSink* sink_;
  std::array<float, kChunk> audio_{};
  std::array<uint8_t, kChunk> carrier_{};
  uint64_t bits_ = 0;
  std::atomic<uint64_t> messages_{0};
  uint64_t correctedBits_ = 0;
  SignalLevelMeter level_{kSampleRateHz, kFullScale};
  FailedBlockCounter failures_;
  bool blockOpen_ = false;  // a sync was found and its block has not ended yet
};
