#pragma once
// The two channel filters of the coherent AIS chain at 48,000 samples/s,
// both over one window with one centre sample:
//  - the estimators' filter, half a sine over one bit (about ±7 kHz wide):
//    it keeps the neighbouring symbols' leakage under half the symbol, so
//    the squared symbols keep their sign whatever the data;
//  - the decisions' filter, a raised-cosine (sin²) window over about 2.7
//    bits, close to the main Laurent pulse of GMSK (BT 0.4, modulation index
//    1/2) after the decimating filter: it passes less noise. It is narrower
//    than an off-frequency signal's spectrum needs, so its input is first
//    turned back by the best offset estimate at hand (renewed once a bit) and
//    its output turned forward again by the phasor of the window's centre:
//    what is left of the offset is then the clock phases' own business, as
//    for the estimators' filter.
//
// Single-threaded; no allocation. `filter` runs for every sample and is
// always inlined: as a call, its complex argument and results would go
// through the stack (a store-forwarding stall on every sample) and the
// compiler's own choice at -O2 is to call it.

#include "AisComplexMath.h"

#include <array>

class AisChannelFilters {
 public:
  static constexpr int kEstimatorTaps = 5;  // odd: both filters share a centre
  static constexpr int kDecisionTaps = 13;

  // The taps at 48,000 samples/s (peak 1), in one table.
  struct Taps {
    std::array<float, kEstimatorTaps> estimator;
    std::array<float, kDecisionTaps> decision;
  };
  static const Taps& taps();

  struct Output {
    ais_coherent::Complex estimator;  // the window's newest sample through the estimators' filter
    ais_coherent::Complex decision;   // the same through the decisions' filter
  };

  // The carrier offset per sample (a unit phasor) that the decisions' filter
  // input is turned back by from the next sample on.
  void setOffset(ais_coherent::Complex perSample) { offsetStep_ = std::conj(perSample); }

  // Filters the next baseband sample.
  [[gnu::always_inline]] inline Output filter(ais_coherent::Complex x);

  void reset();

 private:
  using Complex = ais_coherent::Complex;
  static constexpr int kWindow = kDecisionTaps;

  // A filter with symmetric taps over L (odd) samples x[0..L-1]: the two
  // samples equally far from the centre share their tap, and two partial sums
  // keep the chains of dependent additions short. The last sample comes as a
  // value, not from x: when it was stored an instant ago, a load that took it
  // together with its neighbour (as the vectorised pairs do) would stall
  // until the store completed.
  template <int L>
  [[gnu::always_inline]] static inline float symmetricFir(const float* taps, const float* x, float last);

  Taps taps_ = taps();  // a copy beside the histories
  // Filter input, doubled so a window is contiguous.
  std::array<float, 2 * kWindow> historyRe_{};
  std::array<float, 2 * kWindow> historyIm_{};
  // The same turned back by the offset, and the phasor each was turned by.
  std::array<float, 2 * kWindow> turnedRe_{};
  std::array<float, 2 * kWindow> turnedIm_{};
  std::array<Complex, kWindow> phasorHistory_{};
  Complex offsetPhasor_{1.0f, 0.0f};
  Complex offsetStep_{1.0f, 0.0f};
  int position_ = 0;
};

template <int L>
inline float AisChannelFilters::symmetricFir(const float* taps, const float* x, float last) {
  static_assert(L % 2 == 1 && L >= 3, "the filter has a centre tap");
  constexpr int kHalf = L / 2;
  float a = taps[kHalf] * x[kHalf] + taps[0] * (x[0] + last);
  float b = 0.0f;
  for (int i = 1; i < kHalf; i += 2) {
    b += taps[i] * (x[i] + x[L - 1 - i]);
    if (i + 1 < kHalf) a += taps[i + 1] * (x[i + 1] + x[L - 2 - i]);
  }
  return a + b;
}

AisChannelFilters::Output AisChannelFilters::filter(Complex x) {
  constexpr int m = kDecisionTaps;
  constexpr int n = kEstimatorTaps;
  offsetPhasor_ = ais_coherent::renormalize(ais_coherent::mul(offsetPhasor_, offsetStep_));
  const Complex xc = ais_coherent::mul(x, offsetPhasor_);
  const int at = position_;
  historyRe_[at] = historyRe_[at + m] = x.real();
  historyIm_[at] = historyIm_[at + m] = x.imag();
  turnedRe_[at] = turnedRe_[at + m] = xc.real();
  turnedIm_[at] = turnedIm_[at + m] = xc.imag();
  phasorHistory_[at] = offsetPhasor_;
  position_ = at + 1 == m ? 0 : at + 1;
  // The window ends with this sample (xc).
  const float wre = symmetricFir<m>(taps_.decision.data(), turnedRe_.data() + position_, xc.real());
  const float wim = symmetricFir<m>(taps_.decision.data(), turnedIm_.data() + position_, xc.imag());
  const float* nr = historyRe_.data() + position_ + (m - n) / 2;
  const float* ni = historyIm_.data() + position_ + (m - n) / 2;
  const float zre = symmetricFir<n>(taps_.estimator.data(), nr, nr[n - 1]);
  const float zim = symmetricFir<n>(taps_.estimator.data(), ni, ni[n - 1]);
  // The phasor of the window's centre sample.
  const int centreSlot = (position_ + (m - 1) / 2) % m;
  return {Complex(zre, zim), ais_coherent::mulConj(Complex(wre, wim), phasorHistory_[centreSlot])};
}
