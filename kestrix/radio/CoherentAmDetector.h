#pragma once
// Coherent AM detection of one ACARS channel (complex baseband, 25 kS/s).
//
// A numerically controlled oscillator follows the carrier frequency that
// CarrierFrequencyEstimator measures, leaving the carrier nearly still. Its
// phase is then read from the sum of the samples in a window centred on each
// sample: the AM envelope is positive, so that sum points along the carrier,
// and a window centred on the sample has no lag, whatever frequency error is
// left. The in-phase part against that phase is the envelope plus only the
// in-phase half of the noise (an envelope detector would fold the quadrature
// noise in as well, and break down in the troughs of the audio). Dividing by
// the carrier amplitude and removing the carrier leaves the audio normalised
// to the modulation depth: M·cos ψ(t) + noise.
//
// The same window tells whether there is a carrier at all: the share of the
// window's energy that its sum keeps is near 1/(1 + M²/2) for a clean
// carrier and near 1/kWindow for noise.

#include <array>
#include <complex>
#include <cstddef>
#include <cstdint>

#include "CarrierFrequencyEstimator.h"

class CoherentAmDetector {
 public:
  static constexpr int kHalfWindow = 25;
  static constexpr int kWindow = 2 * kHalfWindow + 1;  // ±1 ms at 25 kS/s
  static constexpr int kFrequencyUpdate = 32;          // samples between oscillator retunes
  static constexpr float kPresentShare = 0.2f;         // window energy in its sum, carrier on
  static constexpr int kAbsentHold = 100;              // samples below it before the carrier counts as gone

  // Processes `count` complex samples (I, Q interleaved). For every input
  // sample one audio sample and one carrier flag come out, kHalfWindow
  // samples late.
  void process(const float* iq, std::size_t count, float* audio, uint8_t* carrierPresent);

  // Diagnostics.
  double carrierRadiansPerSample() const { return frequency_; }
  double carrierAmplitude() const { return std::abs(sum_) / kWindow; }

 private:
  CarrierFrequencyEstimator estimator_;
  double frequency_ = 0.0;                      // oscillator, radians per sample
  std::complex<float> oscillator_{1.0f, 0.0f};  // e^{jθ}
  std::complex<float> step_{1.0f, 0.0f};        // e^{jω}
  int sinceUpdate_ = 0;
  std::array<std::complex<float>, kWindow> window_{};
  int oldest_ = 0;
  std::complex<double> sum_{};  // of the window
  double energy_ = 0.0;         // Σ|y|² over the window
  int belowShare_ = kAbsentHold;
};
