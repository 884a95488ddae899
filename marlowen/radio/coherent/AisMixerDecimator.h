#pragma once
// First stage of the coherent AIS chain: mixes one channel to zero frequency
// and decimates the 288,000 samples/s I/Q stream by 6 to 48,000 samples/s.
//
// Mixing uses a six-entry phasor table inside each group of six samples and
// one recursive phasor step per group (no trigonometric call per sample).
// Each output is a triangle of 11 input samples (two integrate-and-dump sums
// of six in a row): its response is the square of one sum's, so the other
// AIS channel 50 kHz away, which one sum leaves at about −21 dB right next to
// 48 kHz (where it folds onto this channel), is down about −42 dB. The
// triangle's weights add up to 36 (its gain at zero frequency).
//
// Single-threaded; no allocation.

#include "AisComplexMath.h"

#include <array>
#include <cstddef>

class AisMixerDecimator {
 public:
  static constexpr int kDecimation = 6;
  // Input floats per call at most, so a call gives at most kMaxOutputs samples.
  static constexpr int kMaxOutputs = 256;
  static constexpr std::size_t kMaxValuesPerCall = 2 * kDecimation * kMaxOutputs;

  // Oscillator step per input sample in radians (AisFrontEnd::phaseIncrement).
  void setPhaseIncrement(float increment);
  float phaseIncrement() const { return increment_; }

  // `values` holds count (at most kMaxValuesPerCall) floats: I, Q, I, Q, ...
  // (a trailing odd value is ignored). Returns how many baseband samples it
  // finished: outputRe()/outputIm()[0..n), valid until the next call. (Kept
  // here rather than written through pointers, which the compiler would have
  // to assume may point at the mixer's own state.)
  int process(const float* values, std::size_t count);
  const float* outputRe() const { return outRe_.data(); }
  const float* outputIm() const { return outIm_.data(); }

  // Back to the first sample; the oscillator step is kept.
  void reset();

 private:
  using Complex = ais_coherent::Complex;

  float increment_ = 0.0f;
  // e^{-j·increment·i}, i = 0..5, and the same times the triangle's weights
  // i + 1 and 5 − i.
  std::array<Complex, kDecimation> mixTable_{};
  std::array<Complex, kDecimation> risingTable_{};
  std::array<Complex, kDecimation> fallingTable_{};
  Complex mixStep_{1.0f, 0.0f};  // e^{-j·increment·6}
  Complex mixPhasor_{1.0f, 0.0f};
  Complex accumulator_{};         // the next output's share of the group being summed
  Complex fallingAccumulator_{};  // this output's share of it
  Complex carried_{};             // the previous group's share of this output, mixed
  int counter_ = 0;               // samples of the group summed so far
  std::array<float, kMaxOutputs> outRe_{};
  std::array<float, kMaxOutputs> outIm_{};
};
