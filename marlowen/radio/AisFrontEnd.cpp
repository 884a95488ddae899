/*
 * Mixes one channel of interleaved I/Q pairs to zero frequency with a running oscillator, averages
 * each kDecimation mixed pairs into one, and turns the phase change between consecutive averages
 * into a 16-bit frequency sample; each full block goes to the sink.
 */
#include "AisFrontEnd.h"

#include <cmath>

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;
constexpr float kPiF = static_cast<float>(kPi);

}  // namespace

float AisFrontEnd::phaseIncrement(uint32_t channelHz, uint32_t centreHz, uint32_t sampleRateHz) {
  if (sampleRateHz == 0) return 0.0f;
  // Signed 64-bit difference, so a channel below the centre gives a negative step: 161,975,000 Hz
  // at a centre of 162,000,000 and 288,000 samples/s is −25,000 / 288,000 × 2π ≈ −0.545 rad.
  const double offset = static_cast<double>(static_cast<int64_t>(channelHz) - static_cast<int64_t>(centreHz));
  return static_cast<float>(offset / sampleRateHz * kTwoPi);
}

void AisFrontEnd::reset() {
  phase_ = 0.0f;
  accI_ = 0.0f;
  accQ_ = 0.0f;
  counter_ = 0;
  prevI_ = 0.0f;
  prevQ_ = 0.0f;
  fill_ = 0;
}

void AisFrontEnd::process(const float* values, std::size_t count) {
  for (std::size_t i = 0; i + 1 < count; i += 2) {
    const float inI = values[i];
    const float inQ = values[i + 1];
    phase_ += increment_;
    if (phase_ > kPi) phase_ = static_cast<float>(phase_ - kTwoPi);
    if (phase_ < -kPi) phase_ = static_cast<float>(phase_ + kTwoPi);
    const float c = std::cos(phase_);
    const float s = std::sin(phase_);
    // Multiplies by e^(−jφ), moving the channel offset down to zero.
    accI_ += c * inI + s * inQ;
    accQ_ += c * inQ - s * inI;
    if (++counter_ < kDecimation) continue;
    counter_ = 0;
    const float outI = accI_ / kDecimation;
    const float outQ = accQ_ / kDecimation;
    const float angle = std::atan2(outQ * prevI_ - outI * prevQ_, outI * prevI_ + outQ * prevQ_);
    // π maps to 16,384, so π/2 gives 8,192.
    block_[fill_++] = static_cast<int16_t>(angle / kPiF * 16384.0f);
    prevI_ = outI;
    prevQ_ = outQ;
    accI_ = 0.0f;
    accQ_ = 0.0f;
    if (fill_ == kBlockSize) {
      fill_ = 0;
      if (sink_ != nullptr) sink_->consumeSamples(block_.data(), kBlockSize);
    }
  }
}
