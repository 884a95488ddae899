#pragma once
// ACARS channelizer for coherent reception: hands its decoder the channel as
// complex baseband at 25,000 samples/s, clean of adjacent channels.
//
// Stage 1, at 1,400,000 samples/s: the channel is mixed down with a 140-entry
// oscillator table at the multiple of 10 kHz nearest to its offset from the
// centre (the table then repeats exactly, so the phase never jumps) and blocks
// of 28 samples are summed (50,000 samples/s). Stage 2: the remaining offset
// (at most ±5 kHz) is removed by a phasor rotating at 50,000 samples/s, and a
// half-band filter halves the rate, removing everything 15 kHz or more from
// the channel. The ±10 kHz that is kept holds the AM signal for carrier errors
// of several kHz. Blocks of kBlockSamples complex samples (I, Q interleaved)
// go to the decoder.
//
// Unlike AcarsChannel, the carrier phase survives: the oscillator is
// continuous across buffers, blocks and table wraps.

#include "HalfBandDecimator.h"
#include "SdrChannel.h"

#include <array>
#include <vector>

class AcarsBasebandChannel : public SdrChannel {
 public:
  static constexpr int kDecimation = 28;                   // stage 1: 1.4 MS/s → 50 kS/s
  static constexpr int kTableLength = 140;                  // five blocks of 28
  static constexpr uint32_t kInputRateHz = 1400000;
  static constexpr uint32_t kOutputRateHz = 25000;
  static constexpr std::size_t kBlockSamples = 1024;       // complex samples per decoder call

  AcarsBasebandChannel(uint32_t frequencyHz, std::unique_ptr<SdrDecoder> decoder);

  void tune(uint32_t centreHz, uint32_t sampleRateHz) override;
  void processSamples(const float* values, std::size_t count) override;

  // The two parts of the channel's offset from the centre: the table's
  // multiple of 10 kHz and the rest, removed at 50 kS/s.
  double tableOffsetHz() const { return tableOffsetHz_; }
  double residualOffsetHz() const { return residualOffsetHz_; }

 private:
  void stepSample(float inI, float inQ);  // one input sample outside whole blocks
  void sumBlock(const float* values);     // one whole block of 28 samples, table aligned
  void flush();                           // the 50 kS/s samples so far: rotation, half-band, decoder

  double tableOffsetHz_ = 0.0;
  double residualOffsetHz_ = 0.0;
  // Per input sample k of the table: {cos, cos} and {sin, sin} of its angle,
  // laid out like the I, Q input so that whole vectors multiply at once.
  std::array<float, 2 * kTableLength> cosPairs_{};
  std::array<float, 2 * kTableLength> sinPairs_{};
  int tablePosition_ = 0;  // table index of the next input sample
  int blockFill_ = 0;      // input samples summed into accI_/accQ_
  float accI_ = 0.0f;
  float accQ_ = 0.0f;
  // Residual oscillator at 50 kS/s, scaled by 1/28 so that a carrier of
  // amplitude A comes out as A: an anchor computed exactly from the sample
  // count every kRotationRun samples, times a table of the steps within a
  // run. Nothing accumulates, and no sample waits for the one before.
  static constexpr std::size_t kRotationRun = 256;
  std::array<float, kRotationRun> rotationStepsI_{};
  std::array<float, kRotationRun> rotationStepsQ_{};
  float anchorI_ = 1.0f;
  float anchorQ_ = 0.0f;
  double rotationStepRadians_ = 0.0;
  uint64_t rotationCount_ = 0;  // 50 kS/s samples so far
  HalfBandDecimator halfBand_;
  std::vector<float> sumsI_;  // 50 kS/s samples waiting for flush()
  std::vector<float> sumsQ_;
  std::size_t sumCount_ = 0;
  std::vector<float> filtered_;       // 25 kS/s output of one flush
  std::vector<float> block_;
  std::size_t blockFill2_ = 0;  // floats in block_
};
