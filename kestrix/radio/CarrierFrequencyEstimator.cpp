#include "CarrierFrequencyEstimator.h"

#include <cmath>

namespace {

// The angle θ/lag + k·2π/lag nearest to `guess`.
double nearestTurn(double angle, int lag, double guess) {
  const double turn = 2.0 * M_PI / lag;
  const double base = angle / lag;
  return base + turn * std::round((guess - base) / turn);
}

}  // namespace

double CarrierFrequencyEstimator::radiansPerSample() const {
  const double w1 = std::arg(std::complex<double>(r1_));
  const double w4 = nearestTurn(std::arg(std::complex<double>(r4_)), 4, w1);
  const double w16 = nearestTurn(std::arg(std::complex<double>(r16_)), kLongLag, w4);
  return std::remainder(w16, 2.0 * M_PI);
}
