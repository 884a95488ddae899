#pragma once
// The filtered samples of the last carrier-frequency window (160 samples,
// 32 bits), as a ring: the clock phases detect the sample at the window's
// centre, so each one's carrier estimates take in as many samples after it as
// before. Also gives each new sample's four-bit lag product z[n]·z*[n−20]
// (the training sequence's frequency pattern ++−− repeats every four bits).
//
// Single-threaded; no allocation. `push` runs for every sample and is
// always inlined (see AisChannelFilters).

#include "AisChannelFilters.h"
#include "AisComplexMath.h"

#include <array>

class AisDetectionWindow {
 public:
  static constexpr int kSamples = 160;
  static constexpr int kSamplesPerBit = 5;
  static constexpr int kLagSamples = 4 * kSamplesPerBit;

  // Adds the next filtered sample; returns its four-bit lag product.
  [[gnu::always_inline]] ais_coherent::Complex push(const AisChannelFilters::Output& sample) {
    const int position = position_;
    const Complex lagProduct =
        ais_coherent::mulConj(sample.estimator, estimator_[(position + kSamples - kLagSamples) % kSamples]);
    estimator_[position] = sample.estimator;
    decision_[position] = sample.decision;
    centre_ = (position + kSamples - kSamples / 2) % kSamples;
    position_ = position + 1 == kSamples ? 0 : position + 1;
    return lagProduct;
  }
  // The sample at the window's centre through the estimators' and through
  // the decisions' filter. References into the window: a sample stored long
  // ago loads without waiting for a store to complete.
  const ais_coherent::Complex& centre() const { return estimator_[centre_]; }
  const ais_coherent::Complex& centreWide() const { return decision_[centre_]; }

  // The lag product of the sample `back` samples before the next one (1: the newest).
  ais_coherent::Complex lagProductBack(int back) const {
    const int at = (position_ + 2 * kSamples - back) % kSamples;
    return ais_coherent::mulConj(estimator_[at], estimator_[(at + kSamples - kLagSamples) % kSamples]);
  }

  void reset() {
    estimator_.fill(Complex{});
    decision_.fill(Complex{});
    position_ = 0;
    centre_ = 0;
  }

 private:
  using Complex = ais_coherent::Complex;
  std::array<Complex, kSamples> estimator_{};
  std::array<Complex, kSamples> decision_{};
  int position_ = 0;
  int centre_ = 0;
};
