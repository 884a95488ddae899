#pragma once
// Gaussian low-pass filter of the AIS receiver.
//
// The receiver owns one per channel and runs it over every block of frequency
// samples. Each input value is scaled by the software gain and wrapped to 16
// bits before it enters the history; an output is the weighted sum of the 36
// values before the current one (the current value takes part from the next
// sample on). The history carries over from block to block; `reset` clears it.

#include <array>
#include <cstdint>

class FirFilter {
 public:
  static constexpr int kTapCount = 36;
  static constexpr int kHistoryLength = 1024;

  // The 36 coefficients: a Gaussian pulse shape whose taps sum to about 2.5.
  static const std::array<float, kTapCount> kTaps;

  FirFilter() = default;

  // Filters the samples at samples[0], samples[step], ... below `count` into
  // output[0], output[1], ... and returns the largest scaled input value (at
  // least 0). The output array must hold count / step rounded up values.
  int16_t process(const int16_t* samples, int step, int count, float gain, float* output);

  // Back to an empty (all zero) history.
  void reset();

 private:
  std::array<float, kHistoryLength> history_{};  // scaled input values
  int position_ = kTapCount;                      // next write index, kTapCount .. kHistoryLength
};
