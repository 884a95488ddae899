#include "AisChannelFilters.h"

#include <cmath>

namespace {

constexpr double kPi = 3.141592653589793;

AisChannelFilters::Taps makeTaps() {
  AisChannelFilters::Taps t{};
  // Half a sine over about one bit, for the estimators. A filter matched to
  // the whole GMSK pulse passes less noise, but its response one bit away is
  // so large that the squared symbols lose their sign; this one keeps the
  // neighbouring symbols small enough for both estimators.
  for (int i = 0; i < AisChannelFilters::kEstimatorTaps; ++i) {
    t.estimator[i] = static_cast<float>(std::sin(kPi * (i + 0.5) / AisChannelFilters::kEstimatorTaps));
  }
  // A raised-cosine (sin²) window over about 2.7 bits for the decisions.
  for (int i = 0; i < AisChannelFilters::kDecisionTaps; ++i) {
    const double s = std::sin(kPi * (i + 0.5) / AisChannelFilters::kDecisionTaps);
    t.decision[i] = static_cast<float>(s * s);
  }
  return t;
}

}  // namespace

const AisChannelFilters::Taps& AisChannelFilters::taps() {
  static const Taps kTaps = makeTaps();
  return kTaps;
}

void AisChannelFilters::reset() {
  historyRe_.fill(0.0f);
  historyIm_.fill(0.0f);
  turnedRe_.fill(0.0f);
  turnedIm_.fill(0.0f);
  phasorHistory_.fill(Complex{});
  offsetPhasor_ = {1.0f, 0.0f};
  offsetStep_ = {1.0f, 0.0f};
  position_ = 0;
}
