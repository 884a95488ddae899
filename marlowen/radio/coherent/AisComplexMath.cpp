/*
 * Root pickers: fourthRootNear takes two square roots of q's direction and steps through the four
 * roots by 90°; fifthRootNear refines `near` by Newton steps on p⁵ = f.
 */
#include "AisComplexMath.h"

namespace ais_coherent {

Complex fourthRootNear(Complex q, Complex near) {
  Complex root = rootOfUnit(rootOfUnit(unit(q)));
  Complex best = root;
  // Below −1, the smallest dot product of two unit phasors, so the first root is taken before any
  // comparison.
  float bestMatch = -2.0f;
  for (int m = 0; m < 4; ++m) {
    const float match = root.real() * near.real() + root.imag() * near.imag();
    if (match > bestMatch) {
      bestMatch = match;
      best = root;
    }
    root = Complex(-root.imag(), root.real());  // × j
  }
  return best;
}

Complex fifthRootNear(Complex f, Complex near) {
  Complex p = near;
  for (int i = 0; i < 4; ++i) {
    const Complex p4 = square(square(p));
    const Complex p5 = mul(p4, p);
    const float n = p4.real() * p4.real() + p4.imag() * p4.imag();
    if (n == 0.0f) break;
    p -= mulConj(p5 - f, p4) * (1.0f / (5.0f * n));
  }
  return unit(p);
}

}  // namespace ais_coherent
