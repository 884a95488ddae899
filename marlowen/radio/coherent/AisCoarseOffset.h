#pragma once
// Coarse carrier offset of one AIS channel: the mean one-sample phase step
// over a window of baseband samples, taken before the channel filters, where
// the noise of neighbouring samples is uncorrelated and so does not pull the
// estimate toward zero. Good to well within ±2,400 Hz: enough to pick among
// the roots of the clock phases' finer estimates.
//
// Single-threaded; no allocation. `add` runs for every sample and is always
// inlined (see AisChannelFilters).

#include "AisComplexMath.h"

#include <array>
#include <complex>

class AisCoarseOffset {
 public:
  static constexpr int kWindow = 160;  // samples (one-sample phase steps) summed

  // Adds the next baseband sample.
  [[gnu::always_inline]] void add(ais_coherent::Complex x) {
    const Complex step = ais_coherent::mulConj(x, previous_);
    previous_ = x;
    sum_ += std::complex<double>(step) - std::complex<double>(steps_[position_]);
    steps_[position_] = step;
    position_ = position_ + 1 == kWindow ? 0 : position_ + 1;
  }

  // e^{j·ω} per sample, ω the offset in radians per sample.
  ais_coherent::Complex perSample() const { return ais_coherent::unit(ais_coherent::toFloat(sum_)); }
  // e^{j·5·ω}: the same per bit, by powers (no angle needed).
  ais_coherent::Complex perBit() const {
    const Complex coarse = perSample();
    return ais_coherent::mul(ais_coherent::square(ais_coherent::square(coarse)), coarse);
  }

  void reset() {
    steps_.fill(Complex{});
    sum_ = {};
    previous_ = {};
    position_ = 0;
  }

 private:
  using Complex = ais_coherent::Complex;
  std::array<Complex, kWindow> steps_{};  // x[n]·x*[n−1] in the window, ring
  std::complex<double> sum_{};
  Complex previous_{};
  int position_ = 0;
};
