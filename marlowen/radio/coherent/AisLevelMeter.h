#pragma once
// Levels of one AIS channel in dB relative to full scale: a complex sine of
// amplitude 128 at the input (the 8-bit device's full swing) is 0 dB. Both
// are mean powers of the baseband samples at 48,000 samples/s (about
// ±24 kHz), noise included: the channel's noise floor (see AisNoiseFloor) and
// the mean level of any stretch of the last 4,096 bits (a message's frame).
//
// Single-threaded except `noiseFloorDb`, which any thread may read; no
// allocation.

#include "AisLevelWindow.h"
#include "AisNoiseFloor.h"

#include <array>
#include <atomic>
#include <cstdint>

class AisLevelMeter {
 public:
  static constexpr int kKeptBits = 4096;  // power of two: per-bit powers kept

  AisLevelMeter();

  // Power of the next baseband sample.
  void add(float power) {
    window_.add(power);
    bitPower_ += power;
  }
  // At the end of each bit.
  void endBit();

  // NaN before the first 20 bits.
  float noiseFloorDb() const { return noiseFloorDb_.load(std::memory_order_relaxed); }
  // Mean level of bits firstBit (included) to lastBit (excluded); NaN when
  // they are not all kept.
  float levelDb(uint64_t firstBit, uint64_t lastBit) const;

  void reset();

 private:
  AisLevelWindow window_;
  AisNoiseFloor floor_;
  float bitPower_ = 0.0f;  // sum over the bit being measured
  std::array<float, kKeptBits> bitPowers_{};  // mean power of each bit, by bit count
  uint64_t bits_ = 0;
  std::atomic<float> noiseFloorDb_;
};
