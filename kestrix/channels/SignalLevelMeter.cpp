/*
 * Accumulates per-sample power into fixed-length bins. closeBin() stores each bin's mean in a ring
 * of kBins, moves the asymmetric floor and publishes it through two atomics. levelDb() averages
 * the newest bins, and noiseFloorDb() reads only the published floor.
 */
#include "SignalLevelMeter.h"

#include <algorithm>
#include <cmath>

namespace {
// Power of an empty bin in dB terms: far below any receiver's noise.
constexpr double kSmallestPower = 1e-20;
}  // namespace

// At 25,000 Hz a bin is 250 samples. The minimum of 1 keeps rates below 50 Hz, which round to
// zero, from giving empty bins.
SignalLevelMeter::SignalLevelMeter(uint32_t sampleRateHz, float fullScale)
    : binSamples_(std::max<std::size_t>(1, static_cast<std::size_t>(std::lround(sampleRateHz * kBinSeconds)))),
      fullScalePower_(static_cast<double>(fullScale) * fullScale),
      sharedFloorDb_(0.0f) {}

void SignalLevelMeter::addMagnitudes(const float* samples, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) addPower(samples[i] * samples[i]);
}

void SignalLevelMeter::addComplex(const float* iq, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) addPower(iq[2 * i] * iq[2 * i] + iq[2 * i + 1] * iq[2 * i + 1]);
}

float SignalLevelMeter::toDb(double meanPower) const {
  return static_cast<float>(10.0 * std::log10(std::max(meanPower, kSmallestPower) / fullScalePower_));
}

void SignalLevelMeter::closeBin() {
  const double mean = binSum_ / static_cast<double>(binSamples_);
  binSum_ = 0.0;
  binFill_ = 0;
  bins_[next_] = static_cast<float>(mean);
  next_ = (next_ + 1) % kBins;
  if (closed_ < kBins) ++closed_;

  const float db = toDb(mean);
  if (!hasFloor_.load(std::memory_order_relaxed)) {
    floorDb_ = db;
  } else {
    // With the floor at −40 dB, a −60 dB bin moves it to −42 dB, while a −20 dB bin moves it only
    // to −39.99 dB.
    floorDb_ += (db - floorDb_) * (db < floorDb_ ? kFloorFall : kFloorRise);
  }
  sharedFloorDb_.store(floorDb_, std::memory_order_relaxed);
  // The floor is stored before the release store, so a reader that sees the flag through its
  // acquire load also sees a floor value.
  hasFloor_.store(true, std::memory_order_release);
}

std::optional<float> SignalLevelMeter::levelDb(double seconds) const {
  if (closed_ == 0) return std::nullopt;
  const auto wanted = static_cast<std::size_t>(std::max(1.0, std::round(seconds / kBinSeconds)));
  const std::size_t n = std::min(wanted, closed_);
  double sum = 0.0;
  for (std::size_t k = 1; k <= n; ++k) sum += bins_[(next_ + kBins - k) % kBins];
  return toDb(sum / static_cast<double>(n));
}

std::optional<float> SignalLevelMeter::noiseFloorDb() const {
  if (!hasFloor_.load(std::memory_order_acquire)) return std::nullopt;
  return sharedFloorDb_.load(std::memory_order_relaxed);
}
