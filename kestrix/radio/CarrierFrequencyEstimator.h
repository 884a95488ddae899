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
//
// Samples arrive in blocks of kBlock; the products of a block are summed (lag
// 16 on every second sample, the short lags on every fourth: neighbouring
// products add little, and the short lags need little precision) and the
// block sums enter running averages with a time constant of about 10 ms.

#include <array>
#include <complex>
#include <cstddef>

class CarrierFrequencyEstimator {
 public:
  static constexpr int kLongLag = 16;
  static constexpr std::size_t kBlock = 64;
  static constexpr float kSmoothing = 0.25f;  // weight of each block (4 blocks ≈ 10 ms at 25 kS/s)

  // One block of kBlock complex samples, I and Q interleaved.
  void addBlock(const float* iq);

  // The carrier's angular frequency in radians per sample (−π … π).
  float radiansPerSample() const;

 private:
  std::array<float, 2 * (kLongLag + kBlock)> work_{};  // the previous kLongLag samples, then the block
  std::complex<float> r1_{}, r4_{}, r16_{};
};
