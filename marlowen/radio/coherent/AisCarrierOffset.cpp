#include "AisCarrierOffset.h"

using namespace ais_coherent;

void AisCarrierOffset::reloadLagProducts(const std::array<Complex, kLagBits>& oldestFirst) {
  lagSum_ = {};
  for (const Complex& product : oldestFirst) {
    lagProducts_[position_] = product;
    lagSum_ += std::complex<double>(product);
    position_ = position_ + 1 == kLagBits ? 0 : position_ + 1;
  }
}

void AisCarrierOffset::renew(unsigned bitCount, Complex coarsePerBit) {
  // The estimate moves slowly: renewed every fourth bit.
  if (locked_ || (bitCount & 3u) != 0) return;
  step_ = fourthRootNear(toFloat(lagSum_), coarsePerBit);
}

void AisCarrierOffset::correct(const Complex& reference) {
  // The reference's turn over the last bits is what is left of the carrier
  // offset; a share of it goes into the step.
  const Complex turn = mulConj(reference, trackedReference_);
  trackedReference_ = reference;
  step_ = trackedStep(step_, turn);
}

Complex AisCarrierOffset::trackedStep(Complex step, Complex turn) {
  const float length = magnitudeOf(turn);
  if (!(length > 0.0f)) return step;
  // The sine of the turn, a share of it per bit: at most kTrackGain / kTrackBits radians.
  const float angle = turn.imag() / length * (kTrackGain / kTrackBits);
  return unit(mul(step, Complex(1.0f, angle)));
}

void AisCarrierOffset::restart() {
  step_ = {1.0f, 0.0f};
  locked_ = false;
  trackedReference_ = {1.0f, 0.0f};
}

void AisCarrierOffset::reset() {
  restart();
  lagProducts_.fill(Complex{});
  lagSum_ = {};
  position_ = 0;
}
