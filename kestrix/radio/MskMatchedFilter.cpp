#include "MskMatchedFilter.h"

#include <cmath>

MskMatchedFilter::MskMatchedFilter() {
  // Half-sine pulse cos(π·τ / 2T) over |τ| < T (T one bit), sampled at
  // τ = m − kTapsBefore − fraction; scaled so that its taps sum to 1 at
  // fraction 0. Fraction kPhases (a whole sample) is kept for rounding up.
  const double T = kSamplesPerBit;
  double sum = 0.0;
  for (int m = 0; m < kTaps; ++m) {
    const double tau = m - kTapsBefore;
    if (std::fabs(tau) < T) sum += std::cos(M_PI * tau / (2.0 * T));
  }
  for (int p = 0; p <= kPhases; ++p) {
    for (int m = 0; m < kTaps; ++m) {
      const double tau = m - kTapsBefore - static_cast<double>(p) / kPhases;
      const double h = std::fabs(tau) < T ? std::cos(M_PI * tau / (2.0 * T)) : 0.0;
      taps_[static_cast<std::size_t>(p)][static_cast<std::size_t>(m)] = static_cast<float>(h / sum);
    }
  }
  for (int n = 0; n < kMixPeriod; ++n) {
    const double angle = -2.0 * M_PI * 1800.0 * n / kSampleRateHz;
    mix_[static_cast<std::size_t>(n)] = {static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle))};
  }
}

std::complex<float> MskMatchedFilter::at(double t) const {
  const auto whole = static_cast<int64_t>(std::floor(t));
  const auto phase = static_cast<int>(std::lround((t - static_cast<double>(whole)) * kPhases));
  const auto& h = taps_[static_cast<std::size_t>(phase)];
  const auto first = static_cast<std::size_t>((whole - kTapsBefore) & (kRing - 1));
  const float* re = re_.data() + first;
  const float* im = im_.data() + first;
  float sumRe = 0.0f;
  float sumIm = 0.0f;
  for (int m = 0; m < kTaps; ++m) {
    sumRe += h[static_cast<std::size_t>(m)] * re[m];
    sumIm += h[static_cast<std::size_t>(m)] * im[m];
  }
  return {sumRe, sumIm};
}
