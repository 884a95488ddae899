/*
 * Turns a byte block into continuous-phase MSK audio that amplitude-modulates a carrier, and adds
 * the result into any window of the recording. The constructor fixes the audio phase ψ at every
 * bit boundary once. addTo then interpolates ψ per sample, applies the on/off ramp and rotates the
 * carrier phasor. It touches only the samples from firstSample to lastSample that fall inside the
 * requested window, so callers may pass any chunk.
 */
#include "Transmission.h"

#include <algorithm>
#include <cmath>
#include <complex>

#include "AcarsFrame.h"

namespace acarsgen {

Transmission::Transmission(const std::vector<uint8_t>& bytes, const TransmissionParams& params,
                           double sampleRateHz)
    : params_(params), sampleRateHz_(sampleRateHz) {
  const std::vector<uint8_t> bits = toBits(bytes);
  bitPhase_.reserve(bits.size() + 1);
  double psi = 0.0;
  uint8_t previous = 1;
  bitPhase_.push_back(psi);
  for (uint8_t bit : bits) {
    // A bit equal to the previous one advances ψ by 2π and a changed bit by π. For example, bits
    // 1, 1, 0, 0 give boundaries 0, 2π, 4π, 5π, 7π.
    psi += bit == previous ? 2.0 * M_PI : M_PI;
    previous = bit;
    bitPhase_.push_back(psi);
  }
}

int64_t Transmission::firstSample() const {
  // Rounded up, giving the first sample at or after the start.
  return static_cast<int64_t>(std::ceil(params_.startSeconds * sampleRateHz_));
}

int64_t Transmission::lastSample() const {
  // Rounded down, giving the last sample at or before the end.
  return static_cast<int64_t>(std::floor(endSeconds() * sampleRateHz_));
}

void Transmission::addTo(float* iq, int64_t first, std::size_t count) const {
  const double rate = sampleRateHz_;
  const int64_t from = std::max(first, firstSample());
  const int64_t to = std::min(first + static_cast<int64_t>(count), lastSample() + 1);
  if (from >= to) return;

  const double duration = durationSeconds();
  const double carrierStep = 2.0 * M_PI * params_.offsetHz / rate;
  // The carrier phasor is set exactly at the start of each call and rotated
  // sample by sample: the rounding drift over one call stays far below 1e-9.
  std::complex<double> carrier = std::polar(
      1.0, std::fmod(carrierStep * static_cast<double>(from), 2.0 * M_PI) + params_.carrierPhase);
  const std::complex<double> rotation = std::polar(1.0, carrierStep);
  // lastBit is the index of the last bit; later positions are clamped to it so that bit + 1 stays
  // inside bitPhase_.
  const std::size_t lastBit = bitPhase_.size() - 2;

  for (int64_t n = from; n < to; ++n) {
    const double t = static_cast<double>(n) / rate - params_.startSeconds;
    const double bitPosition = t * kBitRate;
    const auto bit = std::min(static_cast<std::size_t>(std::max(0.0, bitPosition)), lastBit);
    const double frac = bitPosition - static_cast<double>(bit);
    // Linear interpolation holds the frequency steady within a bit. For example, at position 2.25,
    // ψ = phase[2] + 0.25·(phase[3] − phase[2]).
    const double psi = bitPhase_[bit] + (bitPhase_[bit + 1] - bitPhase_[bit]) * frac;
    double envelope = params_.amplitude * (1.0 + params_.depth * std::cos(psi + params_.audioPhase));
    const double edge = std::min(t, duration - t);
    // Edge is the distance to the nearer end. Inside 0.5 ms a raised cosine goes from 0 to 1; for
    // example, an edge of 0.25 ms gives 0.5.
    if (edge < kRampSeconds) envelope *= 0.5 - 0.5 * std::cos(M_PI * std::max(0.0, edge) / kRampSeconds);
    const std::complex<double> v = envelope * carrier;
    // The index is relative to the start of the chunk, not to from.
    const std::size_t k = static_cast<std::size_t>(n - first) * 2;
    iq[k] += static_cast<float>(v.real());
    iq[k + 1] += static_cast<float>(v.imag());
    carrier *= rotation;
  }
}

}  // namespace acarsgen
