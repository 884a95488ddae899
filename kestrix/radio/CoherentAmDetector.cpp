#include "CoherentAmDetector.h"

#include <cmath>

void CoherentAmDetector::process(const float* iq, std::size_t count, float* audio, uint8_t* carrierPresent) {
  for (std::size_t n = 0; n < count; ++n) {
    const std::complex<float> z(iq[2 * n], iq[2 * n + 1]);
    estimator_.push(z);
    if (++sinceUpdate_ == kFrequencyUpdate) {
      sinceUpdate_ = 0;
      frequency_ = estimator_.radiansPerSample();
      step_ = {static_cast<float>(std::cos(frequency_)), static_cast<float>(std::sin(frequency_))};
      oscillator_ /= std::abs(oscillator_);
    }
    const std::complex<float> y = z * std::conj(oscillator_);
    oscillator_ *= step_;

    const std::complex<float> old = window_[static_cast<std::size_t>(oldest_)];
    window_[static_cast<std::size_t>(oldest_)] = y;
    oldest_ = oldest_ + 1 == kWindow ? 0 : oldest_ + 1;
    sum_ += std::complex<double>(y) - std::complex<double>(old);
    energy_ += static_cast<double>(std::norm(y)) - static_cast<double>(std::norm(old));

    // The window now holds the newest kWindow samples; its centre is
    // kHalfWindow samples old.
    const std::complex<float> centre = window_[static_cast<std::size_t>((oldest_ + kHalfWindow) % kWindow)];
    const double power = std::norm(sum_);
    const double floor = kWindow * std::max(energy_, 1e-30);
    if (power > kPresentShare * floor) {
      belowShare_ = 0;
    } else if (belowShare_ < kAbsentHold) {
      ++belowShare_;
    }
    carrierPresent[n] = belowShare_ < kAbsentHold ? 1 : 0;
    // In-phase part over the carrier amplitude |sum|/kWindow, minus the
    // carrier; the floor keeps noise-only stretches from blowing up.
    const double inPhase = centre.real() * sum_.real() + centre.imag() * sum_.imag();
    audio[n] = static_cast<float>(inPhase * kWindow / std::max(power, 0.05 * floor) - 1.0);
  }
}
