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
#include <cstddef>
#include <cstdint>

#include "CarrierFrequencyEstimator.h"

class CoherentAmDetector {
 public:
  static constexpr int kHalfWindow = 25;
  static constexpr int kWindow = 2 * kHalfWindow + 1;  // ±1 ms at 25 kS/s
  static constexpr std::size_t kBlock = CarrierFrequencyEstimator::kBlock;  // samples between oscillator retunes
  static constexpr float kPresentShare = 0.2f;  // window energy in its sum, carrier on
  static constexpr int kAbsentHold = 100;       // samples below it before the carrier counts as gone
  static constexpr int kGainEvery = 8;          // samples between updates of the amplitude's inverse

  // Processes `count` complex samples (I, Q interleaved). For every input
  // sample one audio sample and one carrier flag come out, kHalfWindow
  // samples late.
  void process(const float* iq, std::size_t count, float* audio, uint8_t* carrierPresent);

  // Diagnostics.
  float carrierRadiansPerSample() const { return frequency_; }

 private:
  static constexpr std::size_t kKeep = kWindow;  // mixed samples kept from before the current block

  void retune();
  // Mixes, sums and detects samples fill_ … fill_ + count − 1 of the current block.
  void run(const float* iq, std::size_t count, float* audio, uint8_t* carrierPresent);

  CarrierFrequencyEstimator estimator_;
  std::array<float, 2 * kBlock> raw_{};  // the current block as it came, for the estimator
  std::size_t fill_ = 0;                  // samples of the current block so far
  float frequency_ = 0.0f;  // oscillator, radians per sample
  float oscI_ = 1.0f;       // e^{jθ}
  float oscQ_ = 0.0f;
  float stepI_ = 1.0f;      // e^{jω}
  float stepQ_ = 0.0f;
  // Mixed samples: kKeep from earlier blocks, then the current block.
  std::array<float, kKeep + kBlock> mixedI_{};
  std::array<float, kKeep + kBlock> mixedQ_{};
  float sumI_ = 0.0f;    // over the newest kWindow mixed samples
  float sumQ_ = 0.0f;
  float energy_ = 0.0f;  // Σ|y|² over them
  int blocksSinceExact_ = 0;
  float gain_ = 0.0f;    // kWindow / |sum|² (with a floor)
  int belowShare_ = kAbsentHold;
};
