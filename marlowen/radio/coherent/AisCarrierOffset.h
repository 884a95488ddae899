#pragma once
// Fine carrier offset of one clock phase, as a step per bit e^{j·ω}.
//
// Before a training sequence is found: the four-bit lag products of the last
// bits z[k]·z*[k−4], renewed every fourth bit. Over a training sequence (its
// frequency pattern ++−− repeats every four bits) their sum is e^{j·4·ω}
// exactly, whatever the pulse shape and timing; the coarse estimate picks
// which of the four roots.
// Once locked to a training sequence: the step found there, corrected every
// 8 bits by a share of the carrier phase's turn (a slow second-order loop).
//
// Single-threaded; no allocation.

#include "AisComplexMath.h"

#include <array>
#include <complex>

class AisCarrierOffset {
 public:
  static constexpr int kLagBits = 12;        // four-bit lag products summed
  static constexpr unsigned kTrackBits = 8;  // power of two: bits between corrections while locked
  static constexpr float kTrackGain = 0.25f;  // share of the measured turn corrected

  // The four-bit lag product of this clock phase's newest sample.
  void addLagProduct(float re, float im) {
    const Complex product(re, im);
    lagSum_ += std::complex<double>(product) - std::complex<double>(lagProducts_[position_]);
    lagProducts_[position_] = product;
    position_ = position_ + 1 == kLagBits ? 0 : position_ + 1;
  }
  // Replaces all lag products (oldest first), e.g. from samples kept elsewhere.
  void reloadLagProducts(const std::array<ais_coherent::Complex, kLagBits>& oldestFirst);

  // Before bit `bitCount` is de-rotated: renews the estimate from the lag
  // products every fourth bit while not locked. `coarsePerBit` picks the root.
  void renew(unsigned bitCount, ais_coherent::Complex coarsePerBit);
  // After the carrier phase of the bit before `bitCount` is known: while
  // locked, every kTrackBits bits, corrects the step by the phase's turn.
  void track(unsigned bitCount, const ais_coherent::Complex& reference) {
    if (locked_ && (bitCount & (kTrackBits - 1)) == 0) correct(reference);
  }

  void lock(ais_coherent::Complex step) {
    step_ = step;
    locked_ = true;
  }
  // The carrier phase the next turn is measured from.
  void setTrackedReference(ais_coherent::Complex reference) { trackedReference_ = reference; }
  void unlock() { locked_ = false; }

  ais_coherent::Complex step() const { return step_; }
  bool locked() const { return locked_; }

  // The carrier step corrected by a share of the carrier phase's turn over the
  // last bits. The turn is measured by its sine, so the correction stays small
  // whatever the turn (near 90° a tangent would blow up); a zero turn leaves
  // the step as it is. The result has unit length.
  static ais_coherent::Complex trackedStep(ais_coherent::Complex step, ais_coherent::Complex turn);

  // Forgets the estimate (not the lag products).
  void restart();
  void reset();

 private:
  using Complex = ais_coherent::Complex;
  void correct(const Complex& reference);

  std::array<Complex, kLagBits> lagProducts_{};
  std::complex<double> lagSum_{};
  int position_ = 0;
  Complex step_{1.0f, 0.0f};
  bool locked_ = false;
  Complex trackedReference_{1.0f, 0.0f};  // the carrier phase kTrackBits ago, while locked
};
