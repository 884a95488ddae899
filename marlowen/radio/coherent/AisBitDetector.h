#pragma once
// Coherent detection of GMSK as π/2-rotated BPSK at one sample phase of the
// bit clock (the chain runs five side by side). Each bit: the sample at the
// detection window's centre is de-rotated by the carrier offset (see
// AisCarrierOffset), turned back by its π/2 rotation and added to the
// carrier phase window (see AisCarrierPhase); the decision on the symbol at
// that window's centre, 20 bits back, is the sign of the in-phase component
// of its decisions'-filter sample, de-rotated the same way. The decisions'
// filter passes less noise; its larger pull from the neighbouring symbols
// lies across the carrier phase, so it does not reach the in-phase component.
//
// When the framing has found a training sequence, `lockToTraining` takes the
// offset from it and de-rotates the phase window again.
//
// Single-threaded; no allocation.

#include "AisBitDecision.h"
#include "AisCarrierOffset.h"
#include "AisCarrierPhase.h"
#include "AisCoarseOffset.h"
#include "AisComplexMath.h"

#include <array>

class AisBitDetector {
 public:
  static constexpr int kHistoryBits = 64;  // power of two, more than the phase window plus the training
  // A decision is this many bits behind the newest symbol.
  static constexpr int kDecisionLagBits = AisCarrierPhase::kHalfWindow;

  // The four-bit lag product of this clock phase's newest sample.
  void addLagProduct(float re, float im) { offset_.addLagProduct(re, im); }
  // Replaces the lag products (oldest first) after a restart.
  void reloadLagProducts(const std::array<ais_coherent::Complex, AisCarrierOffset::kLagBits>& oldestFirst) {
    offset_.reloadLagProducts(oldestFirst);
  }

  // Takes the next symbol (the detection window's centre through both
  // filters) and decides the one kDecisionLagBits before it.
  AisBitDecision detect(const ais_coherent::Complex& centre, const ais_coherent::Complex& centreWide,
                        const AisCoarseOffset& coarse);

  // Takes the carrier offset from the training sequence that ends at symbol
  // `last` and de-rotates the phase window again with it.
  void lockToTraining(unsigned last, const AisCoarseOffset& coarse);
  void unlock() { offset_.unlock(); }
  bool locked() const { return offset_.locked(); }
  // The carrier offset per bit.
  ais_coherent::Complex step() const { return offset_.step(); }
  // Symbols taken since the last reset: the π/2 rotation index.
  unsigned bitCount() const { return bitCount_; }
  // Whether the history holds enough symbols for a training sequence.
  bool historyFull() const { return bitCount_ > kHistoryBits; }

  // Clears the detection state (not the lag products or the symbol count)
  // when the gate opens again.
  void restart();
  void reset();

 private:
  using Complex = ais_coherent::Complex;
  static constexpr unsigned kMask = kHistoryBits - 1;

  AisCarrierOffset offset_;
  AisCarrierPhase phase_;
  Complex derotation_{1.0f, 0.0f};              // accumulated carrier de-rotation
  std::array<Complex, kHistoryBits> raw_{};          // samples before de-rotation, by bit
  std::array<Complex, kHistoryBits> derotations_{};  // the de-rotation each was given
  std::array<Complex, kHistoryBits> rawWide_{};      // the same samples through the decisions' filter
  unsigned bitCount_ = 0;
  int lastSign_ = 0;  // of the last decision (0: none since the restart)
};
