#pragma once
// Complex half-band low-pass filter that halves the sample rate.
//
// A half-band filter's response is symmetric about a quarter of the input
// rate, so every second tap except the centre one is zero and the taps are
// symmetric: one output costs kPairs multiplications per component, with the
// two samples of each pair added first. The taps are a Kaiser-windowed sinc
// (beta 6, 39 taps): flat within 0.01 dB up to 0.2 of the input rate and at
// least 63 dB down from 0.3 of it, so with a 50 kS/s input everything from
// 15 kHz to 25 kHz away from the centre (an adjacent channel's whole band) is
// removed before it can fold into ±10 kHz at 25 kS/s.

#include <array>
#include <cstddef>

class HalfBandDecimator {
 public:
  static constexpr int kPairs = 10;                 // non-zero taps on each side of the centre
  static constexpr int kSpan = 4 * kPairs - 1;      // input samples under the filter (39)

  HalfBandDecimator();

  // Takes one complex input sample; returns true, with the output in outI/outQ,
  // on every second one.
  bool push(float inI, float inQ, float& outI, float& outQ) {
    // Each sample is written twice, kHistory apart, so the newest kSpan always
    // lie side by side below position_ + kHistory.
    hi_[position_] = hi_[position_ + kHistory] = inI;
    hq_[position_] = hq_[position_ + kHistory] = inQ;
    position_ = position_ + 1 == kHistory ? 0 : position_ + 1;
    odd_ = !odd_;
    if (odd_) return false;
    filter(outI, outQ);
    return true;
  }

  // Tap k (0 … kPairs − 1) of the odd taps on one side: the weight of the
  // samples 2k + 1 before and after the centre.
  float pairTap(int k) const { return taps_[static_cast<std::size_t>(k)]; }

 private:
  static constexpr int kHistory = 64;  // at least kSpan

  void filter(float& outI, float& outQ) const;

  std::array<float, kPairs> taps_{};
  std::array<float, 2 * kHistory> hi_{};
  std::array<float, 2 * kHistory> hq_{};
  int position_ = 0;  // where the next sample goes
  bool odd_ = false;
};
