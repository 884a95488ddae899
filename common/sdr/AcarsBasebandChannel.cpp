#include "AcarsBasebandChannel.h"

#include <cmath>
#include <cstring>

namespace {

constexpr double kTableStepHz = 10000.0;  // 1.4 MHz / 140: offsets whose table repeats exactly
constexpr int kRenormaliseEvery = 256;

typedef float Vec4 __attribute__((vector_size(16)));
typedef int Mask4 __attribute__((vector_size(16)));

inline Vec4 load4(const float* p) {
  Vec4 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

}  // namespace

AcarsBasebandChannel::AcarsBasebandChannel(uint32_t frequencyHz, std::unique_ptr<SdrDecoder> decoder)
    : SdrChannel(frequencyHz, std::move(decoder)), block_(2 * kBlockSamples, 0.0f) {}

void AcarsBasebandChannel::tune(uint32_t centreHz, uint32_t /*sampleRateHz*/) {
  const double offsetHz = static_cast<double>(static_cast<int64_t>(frequencyHz()) - static_cast<int64_t>(centreHz));
  tableOffsetHz_ = kTableStepHz * std::round(offsetHz / kTableStepHz);
  residualOffsetHz_ = offsetHz - tableOffsetHz_;
  // Multiplying by e^{-j·angle} moves the channel down to zero.
  for (int k = 0; k < kTableLength; ++k) {
    const double angle = 2.0 * M_PI * tableOffsetHz_ * k / kInputRateHz;
    const auto c = static_cast<float>(std::cos(angle));
    const auto s = static_cast<float>(std::sin(angle));
    cosPairs_[2 * k] = c;
    cosPairs_[2 * k + 1] = c;
    sinPairs_[2 * k] = s;
    sinPairs_[2 * k + 1] = -s;
  }
  const double step = -2.0 * M_PI * residualOffsetHz_ * kDecimation / kInputRateHz;
  rotationStep_ = {std::cos(step), std::sin(step)};
  rotation_ = {1.0, 0.0};
  tablePosition_ = 0;
  blockFill_ = 0;
  accI_ = accQ_ = 0.0f;
}

void AcarsBasebandChannel::stepSample(float inI, float inQ) {
  const float c = cosPairs_[2 * tablePosition_];
  const float s = sinPairs_[2 * tablePosition_];
  accI_ += c * inI + s * inQ;
  accQ_ += c * inQ - s * inI;
  tablePosition_ = tablePosition_ + 1 == kTableLength ? 0 : tablePosition_ + 1;
  if (++blockFill_ == kDecimation) {
    blockFill_ = 0;
    emit(accI_, accQ_);
    accI_ = accQ_ = 0.0f;
  }
}

void AcarsBasebandChannel::sumBlock(const float* values) {
  // Two samples (four floats) per vector: {I·c, Q·c} + {Q·s, −I·s} is the
  // mixed {I, Q}. Two accumulators each keep the dependency chains short.
  const float* cosines = cosPairs_.data() + 2 * tablePosition_;
  const float* sines = sinPairs_.data() + 2 * tablePosition_;
  const Mask4 swapPairs = {1, 0, 3, 2};
  Vec4 even = {0, 0, 0, 0};
  Vec4 odd = {0, 0, 0, 0};
  for (int k = 0; k < 2 * kDecimation; k += 8) {
    const Vec4 x0 = load4(values + k);
    const Vec4 x1 = load4(values + k + 4);
    even += x0 * load4(cosines + k) + __builtin_shuffle(x0, swapPairs) * load4(sines + k);
    odd += x1 * load4(cosines + k + 4) + __builtin_shuffle(x1, swapPairs) * load4(sines + k + 4);
  }
  const Vec4 sum = even + odd;
  tablePosition_ += kDecimation;
  if (tablePosition_ == kTableLength) tablePosition_ = 0;
  emit(sum[0] + sum[2], sum[1] + sum[3]);
}

void AcarsBasebandChannel::emit(float sumI, float sumQ) {
  // Scaled back to the input's units: a carrier of amplitude A comes out as A.
  const std::complex<double> x = std::complex<double>(sumI, sumQ) * rotation_ * (1.0 / kDecimation);
  rotation_ *= rotationStep_;
  if (++sinceRenormalise_ == kRenormaliseEvery) {
    sinceRenormalise_ = 0;
    rotation_ /= std::abs(rotation_);
  }
  float outI = 0.0f;
  float outQ = 0.0f;
  if (!halfBand_.push(static_cast<float>(x.real()), static_cast<float>(x.imag()), outI, outQ)) return;
  block_[blockFill2_++] = outI;
  block_[blockFill2_++] = outQ;
  if (blockFill2_ == block_.size()) {
    blockFill2_ = 0;
    if (decoder()) decoder()->consume(block_.data(), static_cast<unsigned>(block_.size()));
  }
}

void AcarsBasebandChannel::processSamples(const float* values, std::size_t count) {
  const std::size_t samples = count / 2;  // a lone last value is not a sample
  std::size_t k = 0;
  while (blockFill_ != 0 && k < samples) {  // finish the block the previous buffer left open
    stepSample(values[2 * k], values[2 * k + 1]);
    ++k;
  }
  // 28 divides 140, so whole blocks always start on a table position that
  // leaves the block inside the table.
  for (; samples - k >= static_cast<std::size_t>(kDecimation); k += kDecimation) sumBlock(values + 2 * k);
  for (; k < samples; ++k) stepSample(values[2 * k], values[2 * k + 1]);
}
