#pragma once
// Complex half-band low-pass filter that halves the sample rate.
//
// A half-band filter's response is symmetric about a quarter of the input
// rate, so every second tap except the centre one is zero and the taps are
// symmetric. The taps are a Kaiser-windowed sinc (beta 6, 39 taps): flat
// within 0.01 dB up to 0.2 of the input rate and at least 63 dB down from 0.3
// of it, so with a 50 kS/s input everything from 15 kHz to 25 kHz away from
// the centre (an adjacent channel's whole band) is removed before it can fold
// into ±10 kHz at 25 kS/s.
//
// Output m is due after input 2m + 1:
//   y[m] = x[2m − 18]/2 + Σ_k t_k·(x[2m − 19 − 2k] + x[2m − 17 + 2k]),  k = 0 … 9,
// so the centre term takes only even inputs and the taps only odd ones. The
// inputs are split into those two streams, each with I and Q apart, and four
// consecutive outputs are then one vector operation per tap.

#include <array>
#include <cstddef>
#include <cstdint>

class HalfBandDecimator {
 public:
  static constexpr int kPairs = 10;               // non-zero taps on each side of the centre
  static constexpr int kSpan = 4 * kPairs - 1;    // input samples under the filter (39)
  static constexpr std::size_t kMaxInput = 4096;  // complex samples per call

  HalfBandDecimator();

  // Filters `count` (at most kMaxInput) complex samples, I and Q in separate
  // arrays, and writes one output for every second input to `out` (I and Q
  // interleaved); returns how many. The inputs continue those of the
  // previous call.
  std::size_t process(const float* inI, const float* inQ, std::size_t count, float* out);

  // Tap k (0 … kPairs − 1) of the odd taps on one side: the weight of the
  // samples 2k + 1 before and after the centre.
  float pairTap(int k) const { return taps_[static_cast<std::size_t>(k)]; }

 private:
  static constexpr std::size_t kOddKeep = 2 * kPairs - 1;  // odd samples before the newest that y[m] needs (19)
  static constexpr std::size_t kEvenKeep = kPairs - 1;     // even samples from the centre to the newest (9)
  static constexpr std::size_t kStream = kMaxInput / 2 + 1 + kOddKeep + 4;

  std::array<float, kPairs> taps_{};
  // Odd inputs x[2j + 1] and even inputs x[2j], from stream index base.
  std::array<float, kStream> oddI_{}, oddQ_{}, evenI_{}, evenQ_{};
  int64_t oddBase_ = -static_cast<int64_t>(kOddKeep);
  int64_t evenBase_ = -static_cast<int64_t>(kEvenKeep);
  std::size_t oddCount_ = kOddKeep;  // stored (zeros stand for the time before the first input)
  std::size_t evenCount_ = kEvenKeep;
  bool nextIsOdd_ = false;
  int64_t nextOutput_ = 0;
};
