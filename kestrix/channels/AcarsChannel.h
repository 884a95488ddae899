#pragma once
// ACARS channelizer: mixes one channel of the 1.4 MHz stream down to zero with a
// 140-entry oscillator table, sums blocks of 140 samples (10,000 samples/s out),
// takes the magnitude (AM envelope) and hands blocks of 2,048 envelope samples
// to its decoder.

#include "SdrChannel.h"

#include <array>
#include <vector>

class AcarsChannel : public SdrChannel {
 public:
  static constexpr int kDecimation = 140;
  static constexpr std::size_t kBlockSize = 2048;

  AcarsChannel(uint32_t frequencyHz, std::unique_ptr<SdrDecoder> decoder);

  void tune(uint32_t centreHz, uint32_t sampleRateHz) override;
  void processSamples(const float* values, std::size_t count) override;

  float phaseIncrement() const { return phaseIncrement_; }
  const std::array<float, kDecimation>& sineTable() const { return sine_; }
  const std::array<float, kDecimation>& cosineTable() const { return cosine_; }

 private:
  void step(float inI, float inQ);  // one complex sample
  void emit(float envelope);        // one output sample

  float phaseIncrement_ = 0.0f;
  float accI_ = 0.0f;
  float accQ_ = 0.0f;
  int position_ = 0;
  std::vector<float> block_;
  std::size_t blockFill_ = 0;
  std::array<float, kDecimation> sine_{};
  std::array<float, kDecimation> cosine_{};
};
