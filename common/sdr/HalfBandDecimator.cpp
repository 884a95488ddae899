#include "HalfBandDecimator.h"

#include <cmath>

namespace {

constexpr double kBeta = 6.0;

// Modified Bessel function of the first kind, order 0 (Kaiser window).
double besselI0(double x) {
  double sum = 1.0;
  double term = 1.0;
  for (int k = 1; k < 40; ++k) {
    term *= (x / (2.0 * k)) * (x / (2.0 * k));
    sum += term;
  }
  return sum;
}

}  // namespace

HalfBandDecimator::HalfBandDecimator() {
  const double half = 2.0 * kPairs;  // the window reaches zero one step past the outermost tap
  for (int k = 0; k < kPairs; ++k) {
    const int n = 2 * k + 1;
    const double sinc = std::sin(M_PI * n / 2.0) / (M_PI * n);
    const double ratio = static_cast<double>(n) / half;
    const double window = besselI0(kBeta * std::sqrt(1.0 - ratio * ratio)) / besselI0(kBeta);
    taps_[static_cast<std::size_t>(k)] = static_cast<float>(sinc * window);
  }
}

void HalfBandDecimator::filter(float& outI, float& outQ) const {
  // The newest kSpan samples end just below position_ + kHistory.
  const float* i = hi_.data() + position_ + kHistory - kSpan;
  const float* q = hq_.data() + position_ + kHistory - kSpan;
  constexpr int centre = kSpan / 2;
  float sumI = 0.5f * i[centre];
  float sumQ = 0.5f * q[centre];
  for (int k = 0; k < kPairs; ++k) {
    const float t = taps_[static_cast<std::size_t>(k)];
    sumI += t * (i[centre - 1 - 2 * k] + i[centre + 1 + 2 * k]);
    sumQ += t * (q[centre - 1 - 2 * k] + q[centre + 1 + 2 * k]);
  }
  outI = sumI;
  outQ = sumQ;
}
