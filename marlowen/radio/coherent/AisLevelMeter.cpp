/*
 * Stores each bit's mean power in a 4,096-entry ring for level queries. It also feeds the shared
 * window into a noise floor, publishing that floor in dB through an atomic.
 */
#include "AisLevelMeter.h"

#include <cmath>
#include <limits>

namespace {

// Baseband power of a full-scale input (a complex sine of amplitude 128 at
// the channel's centre): the decimating triangle's weights add up to 36.
constexpr double kFullScalePower = (128.0 * 36.0) * (128.0 * 36.0);

// A power of kFullScalePower / 100 gives −20 dB. Zero or negative power gives −infinity instead of
// a log error.
float toDecibels(double power) {
  return power > 0.0 ? static_cast<float>(10.0 * std::log10(power / kFullScalePower))
                     : -std::numeric_limits<float>::infinity();
}

}  // namespace

AisLevelMeter::AisLevelMeter() : noiseFloorDb_(std::numeric_limits<float>::quiet_NaN()) {}

void AisLevelMeter::endBit() {
  // Dividing by the bit's 5 samples gives its mean power. The mask works as a modulo because 4,096
  // is a power of two.
  bitPowers_[bits_ & (kKeptBits - 1)] = bitPower_ * (1.0f / AisLevelWindow::kSamplesPerBit);
  ++bits_;
  bitPower_ = 0.0f;
  if (!window_.endBit() || !window_.whole()) return;
  floor_.addBlock(window_.level());
  noiseFloorDb_.store(toDecibels(floor_.floor()), std::memory_order_relaxed);
}

float AisLevelMeter::levelDb(uint64_t firstBit, uint64_t lastBit) const {
  // lastBit must be below bits_ and after firstBit, and no more than 4,096 bits may have ended
  // since firstBit. For example, with bits_ = 5,000, firstBit may go down to 904.
  if (lastBit >= bits_ || bits_ - firstBit > kKeptBits || lastBit <= firstBit) {
    return std::numeric_limits<float>::quiet_NaN();
  }
  double sum = 0.0;
  for (uint64_t i = firstBit; i < lastBit; ++i) sum += bitPowers_[i & (kKeptBits - 1)];
  return toDecibels(sum / static_cast<double>(lastBit - firstBit));
}

void AisLevelMeter::reset() {
  window_ = {};
  floor_ = {};
  bitPower_ = 0.0f;
  bitPowers_.fill(0.0f);
  bits_ = 0;
  noiseFloorDb_.store(std::numeric_limits<float>::quiet_NaN(), std::memory_order_relaxed);
}
