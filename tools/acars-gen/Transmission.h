#pragma once
// One ACARS transmission as complex baseband around the recording's centre.
//
// The bits go out as 2,400 bit/s MSK audio with continuous phase: a bit equal
// to the one before is a full cycle of 2,400 Hz, a bit that differs is half a
// cycle of 1,200 Hz (the bit before the pre-key counts as a one, so the
// pre-key is a steady 2,400 Hz tone). The audio cos ψ is a whole multiple of π
// at every bit boundary (plus `audioPhase`). It amplitude-modulates a carrier:
//
//   A · ramp(t) · (1 + depth · cos ψ(t)) · e^{j(2π·offset·t + carrierPhase)}
//
// where the ramp keys the carrier on and off with a 0.5 ms raised cosine.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace acarsgen {

struct TransmissionParams {
  double startSeconds = 0.0;     // first bit, from the start of the recording
  double offsetHz = 0.0;         // carrier frequency minus recording centre
  double amplitude = 20.0;       // carrier amplitude A in ADC units
  double depth = 0.9;            // modulation depth
  double carrierPhase = 0.0;     // radians
  double audioPhase = 0.0;       // radians added to ψ
};

class Transmission {
 public:
  static constexpr double kBitRate = 2400.0;
  static constexpr double kRampSeconds = 0.0005;

  Transmission(const std::vector<uint8_t>& bytes, const TransmissionParams& params, double sampleRateHz);

  double startSeconds() const { return params_.startSeconds; }
  double endSeconds() const { return params_.startSeconds + durationSeconds(); }
  double durationSeconds() const { return static_cast<double>(bitPhase_.size() - 1) / kBitRate; }
  const TransmissionParams& params() const { return params_; }
  // First and last complex sample of the recording that this transmission touches.
  int64_t firstSample() const;
  int64_t lastSample() const;

  // Adds this transmission to `iq` (interleaved I, Q floats) for the complex
  // samples first … first + count − 1 of the recording.
  void addTo(float* iq, int64_t first, std::size_t count) const;

 private:
  TransmissionParams params_;
  double sampleRateHz_;
  std::vector<double> bitPhase_;  // ψ at each bit boundary (one more than bits)
};

}  // namespace acarsgen
