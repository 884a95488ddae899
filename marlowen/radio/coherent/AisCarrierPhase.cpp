/*
 * Rewrites the phase window after its symbols are de-rotated another way: clear, replace every
 * slot oldest first, then restartReference picks the half angle's sign that keeps the centre
 * decision.
 */
#include "AisCarrierPhase.h"

using namespace ais_coherent;

void AisCarrierPhase::replace(int age, Complex symbol) {
  symbols_[(fill_ + age) % kWindow] = symbol;
  squareSum_ += std::complex<double>(square(symbol));
}

bool AisCarrierPhase::restartReference(int age, int centreSign) {
  Complex r;
  if (!halfAngle(squareSum_, r)) return false;
  const Complex y = symbols_[(fill_ + age) % kWindow];
  const int sign = y.real() * r.real() + y.imag() * r.imag() > 0.0f ? 1 : -1;
  // Flipping r when the new sign differs from centreSign leaves that symbol's decision as it was.
  reference_ = sign == centreSign ? r : -r;
  return true;
}

void AisCarrierPhase::reset() {
  symbols_.fill(Complex{});
  squareSum_ = {};
  fill_ = 0;
  reference_ = {1.0f, 0.0f};
}
