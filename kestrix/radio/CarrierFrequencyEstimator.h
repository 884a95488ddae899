#pragma once
// Frequency of an AM carrier in complex baseband, from averaged lag products.
//
// For z = A·e(t)·e^{jωt} with a positive envelope e (AM with depth below 1),
// the product z[n]·conj(z[n−L]) points at ωL whatever the modulation, so the
// average over a few milliseconds gives the carrier frequency. A short lag is
// unambiguous over the whole band but noisy; a long lag is precise but wraps
// every 2π/L. Lags 1, 4 and 16 are combined: each longer lag picks the turn
// that lies nearest the shorter lag's estimate. At 25 kS/s lag 16 wraps every
// 1,562 Hz, which lag 4 resolves easily; lag 1 covers ±12.5 kHz.

#include <array>
#include <complex>

class CarrierFrequencyEstimator {
 public:
  static constexpr int kLongLag = 16;
  static constexpr float kSmoothing = 1.0f / 256.0f;  // weight of each new product (≈10 ms at 25 kS/s)

  // One complex baseband sample.
  void push(std::complex<float> z) {
    const std::complex<float> lag1 = history_[(position_ + kLongLag - 1) % kLongLag];
    const std::complex<float> lag4 = history_[(position_ + kLongLag - 4) % kLongLag];
    const std::complex<float> lag16 = history_[position_];
    r1_ += kSmoothing * (z * std::conj(lag1) - r1_);
    r4_ += kSmoothing * (z * std::conj(lag4) - r4_);
    r16_ += kSmoothing * (z * std::conj(lag16) - r16_);
    history_[position_] = z;
    position_ = (position_ + 1) % kLongLag;
  }

  // The carrier's angular frequency in radians per sample (−π … π).
  double radiansPerSample() const;

 private:
  std::array<std::complex<float>, kLongLag> history_{};
  int position_ = 0;  // oldest sample, overwritten next
  std::complex<float> r1_{}, r4_{}, r16_{};
};
