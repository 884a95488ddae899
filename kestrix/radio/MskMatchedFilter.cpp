/*
 * Builds the half-sine tap table at 17 sub-sample offsets and a 125-entry table for mixing down by
 * 1,800 Hz. It then evaluates the filter at a fractional time by choosing the tap row nearest the
 * fraction and summing 24 products against the ring on both axes, four at a time.
 */
#include "MskMatchedFilter.h"

#include <cmath>
#include <cstring>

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
    // 1,800 × 125 / 25,000 = 9 whole cycles, so the table wraps with no phase jump; the minus sign
    // moves 1,800 Hz down to 0.
    const double angle = -2.0 * M_PI * 1800.0 * n / kSampleRateHz;
    mix_[static_cast<std::size_t>(n)] = {static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle))};
  }
}

std::complex<float> MskMatchedFilter::at(double t) const {
  typedef float Vec4 __attribute__((vector_size(16)));
  const auto whole = static_cast<int64_t>(t);
  // Rounds to the nearest sixteenth: a fraction of 0.97 gives 15.52 + 0.5 → 16, the extra row.
  const auto phase = static_cast<int>((t - static_cast<double>(whole)) * kPhases + 0.5);
  const float* h = taps_[static_cast<std::size_t>(phase)].data();
  // A window starting at 1,020 reads 1,020…1,043, and slots past 1,023 hold copies of 0…19, so one
  // mask is enough.
  const auto first = static_cast<std::size_t>((whole - kTapsBefore) & (kRing - 1));
  const float* re = re_.data() + first;
  const float* im = im_.data() + first;
  Vec4 sumRe = {0, 0, 0, 0};
  Vec4 sumIm = {0, 0, 0, 0};
  for (int m = 0; m < kTaps; m += 4) {
    Vec4 taps;
    Vec4 r;
    Vec4 i;
    std::memcpy(&taps, h + m, sizeof taps);
    std::memcpy(&r, re + m, sizeof r);
    std::memcpy(&i, im + m, sizeof i);
    sumRe += taps * r;
    sumIm += taps * i;
  }
  return {sumRe[0] + sumRe[1] + sumRe[2] + sumRe[3], sumIm[0] + sumIm[1] + sumIm[2] + sumIm[3]};
}
