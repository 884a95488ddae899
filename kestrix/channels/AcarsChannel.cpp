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

namespace {

// Four lanes of floats: four whole decimation blocks are summed side by side.
// Each lane adds its own block's terms in the same order as the one-sample path,
// so the outputs are bit for bit the same; only the independent chains overlap.
typedef float Lanes __attribute__((vector_size(16)));

}  // namespace

void AcarsChannel::step(float inI, float inQ) {
  const float s = sine_[position_];
  const float c = cosine_[position_];
  ++position_;
  accI_ += c * inI + s * inQ;
  accQ_ += c * inQ - s * inI;
  if (position_ == kDecimation) {
    position_ = 0;
    emit(std::sqrt(accI_ * accI_ + accQ_ * accQ_) / static_cast<float>(kDecimation));
    accI_ = 0.0f;
    accQ_ = 0.0f;
  }
}

void AcarsChannel::emit(float envelope) {
  block_[blockFill_++] = envelope;
  if (blockFill_ == kBlockSize) {
    blockFill_ = 0;
    if (decoder()) decoder()->consume(block_.data(), static_cast<unsigned>(kBlockSize));
  }
}

void AcarsChannel::processSamples(const float* values, std::size_t count) {
  const std::size_t samples = count / 2;  // a lone last value is not a sample
  std::size_t k = 0;
  // Finish the block left open by the previous buffer.
  while (position_ != 0 && k < samples) {
    step(values[2 * k], values[2 * k + 1]);
    ++k;
  }
  constexpr std::size_t kLanes = 4;
  constexpr std::size_t kStride = 2 * kDecimation;  // floats per block
  while (samples - k >= kLanes * kDecimation) {
    const float* base = values + 2 * k;
    Lanes accI = {0, 0, 0, 0};
    Lanes accQ = {0, 0, 0, 0};
    for (int i = 0; i < kDecimation; ++i) {
      const float* p = base + 2 * i;
      const Lanes inI = {p[0], p[kStride], p[2 * kStride], p[3 * kStride]};
      const Lanes inQ = {p[1], p[kStride + 1], p[2 * kStride + 1], p[3 * kStride + 1]};
      const float c = cosine_[i];
      const float s = sine_[i];
      accI += c * inI + s * inQ;
      accQ += c * inQ - s * inI;
    }
    for (std::size_t lane = 0; lane < kLanes; ++lane) {
      emit(std::sqrt(accI[lane] * accI[lane] + accQ[lane] * accQ[lane]) / static_cast<float>(kDecimation));
    }
    k += kLanes * kDecimation;
  }
  for (; k < samples; ++k) step(values[2 * k], values[2 * k + 1]);
}
