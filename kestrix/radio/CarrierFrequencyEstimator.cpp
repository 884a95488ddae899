#include "CarrierFrequencyEstimator.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kPi = 3.14159265358979f;

// The angle θ/lag + k·2π/lag nearest to `guess`.
float nearestTurn(float angle, int lag, float guess) {
  const float turn = 2.0f * kPi / static_cast<float>(lag);
  const float base = angle / static_cast<float>(lag);
  return base + turn * std::nearbyint((guess - base) / turn);
}

// Σ z[n]·conj(z[n − lag]) over n = first, first + stride, … < end (indices in `z`, interleaved).
std::complex<float> lagSum(const float* z, std::size_t first, std::size_t end, std::size_t stride, std::size_t lag) {
  float re = 0.0f;
  float im = 0.0f;
  for (std::size_t n = first; n < end; n += stride) {
    const float a = z[2 * n], b = z[2 * n + 1];
    const float c = z[2 * (n - lag)], d = z[2 * (n - lag) + 1];
    re += a * c + b * d;
    im += b * c - a * d;
  }
  return {re, im};
}

}  // namespace

void CarrierFrequencyEstimator::addBlock(const float* iq) {
  std::copy_n(iq, 2 * kBlock, work_.begin() + 2 * kLongLag);
  const std::size_t end = kLongLag + kBlock;
  const std::complex<float> s1 = lagSum(work_.data(), kLongLag, end, 4, 1);
  const std::complex<float> s4 = lagSum(work_.data(), kLongLag + 2, end, 4, 4);
  const std::complex<float> s16 = lagSum(work_.data(), kLongLag + 1, end, 2, kLongLag);
  std::copy(work_.end() - 2 * kLongLag, work_.end(), work_.begin());
  // A block with a value that is not a number (no channelizer makes one) is
  // left out, so that the averages cannot be spoilt for good.
  if (!std::isfinite(std::norm(s1) + std::norm(s4) + std::norm(s16))) return;
  r1_ += kSmoothing * (s1 - r1_);
  r4_ += kSmoothing * (s4 - r4_);
  r16_ += kSmoothing * (s16 - r16_);
}

float CarrierFrequencyEstimator::radiansPerSample() const {
  const float w1 = std::atan2(r1_.imag(), r1_.real());
  const float w4 = nearestTurn(std::atan2(r4_.imag(), r4_.real()), 4, w1);
  const float w16 = nearestTurn(std::atan2(r16_.imag(), r16_.real()), kLongLag, w4);
  return std::remainder(w16, 2.0f * kPi);
}
