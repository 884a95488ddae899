/*
 * Moves one channel down to zero frequency by mixing each I/Q sample with a sine and cosine table
 * that tune() fills. It sums kDecimation mixed samples and stores the magnitude of each sum,
 * divided by kDecimation, in a block. The block goes to the decoder when it is full. position_,
 * the accumulators and blockFill_ carry over between calls, so a sum or a block may span buffers.
 */
#include "AcarsChannel.h"

#include <cmath>

namespace {
constexpr double kInputRate = 1400000.0;
constexpr float kPi = 3.14159265358979323846f;
}  // namespace

AcarsChannel::AcarsChannel(uint32_t frequencyHz, std::unique_ptr<SdrDecoder> decoder)
    : SdrChannel(frequencyHz, std::move(decoder)), block_(kBlockSize, 0.0f) {}

void AcarsChannel::tune(uint32_t centreHz, uint32_t /*sampleRateHz*/) {
  const double offsetHz = static_cast<double>(static_cast<int64_t>(frequencyHz()) - static_cast<int64_t>(centreHz));
  // Radians per input sample: for example, a channel 100 kHz above centre advances 2π/14 ≈ 0.449
  // per sample at 1.4 MHz.
  phaseIncrement_ = static_cast<float>(offsetHz / kInputRate * 2.0 * M_PI);
  // The first entry is one increment past zero; the angle is kept within -pi..pi.
  float angle = 0.0f;
  for (int i = 0; i < kDecimation; ++i) {
    angle += phaseIncrement_;
    if (angle > kPi) angle -= 2.0f * kPi;
    else if (angle < -kPi) angle += 2.0f * kPi;
    sine_[i] = std::sin(angle);
    cosine_[i] = std::cos(angle);
  }
}

void AcarsChannel::processSamples(const float* values, std::size_t count) {
  // The i + 1 < count test skips a lone trailing value when count is odd.
  for (std::size_t i = 0; i + 1 < count; i += 2) {
    const float inI = values[i];
    const float inQ = values[i + 1];
    const float s = sine_[position_];
    const float c = cosine_[position_];
    ++position_;
    // These are the real and imaginary parts of (inI + j·inQ)·(c − j·s), that is, the sample
    // multiplied by e^{-j·angle}.
    accI_ += c * inI + s * inQ;
    accQ_ += c * inQ - s * inI;
    if (position_ == kDecimation) {
      position_ = 0;
      // Only the magnitude is kept, so restarting the table at every block leaves the phase jump
      // between blocks out of the output.
      block_[blockFill_++] = std::sqrt(accI_ * accI_ + accQ_ * accQ_) / static_cast<float>(kDecimation);
      accI_ = 0.0f;
      accQ_ = 0.0f;
      if (blockFill_ == kBlockSize) {
        blockFill_ = 0;
        // A channel without a decoder still resets its block, and the samples are dropped.
        if (decoder()) decoder()->consume(block_.data(), static_cast<unsigned>(kBlockSize));
      }
    }
  }
}
