#pragma once
// Complex arithmetic of the coherent AIS chain, written out so that every
// stage rounds exactly the same way wherever it is inlined.

#include <cmath>
#include <complex>

namespace ais_coherent {

using Complex = std::complex<float>;

// Plain complex products: std::complex's operator* checks for infinities and
// NaNs through a library call, far slower than these four products.
inline Complex mul(Complex a, Complex b) {
  return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}
inline Complex mulConj(Complex a, Complex b) {
  return {a.real() * b.real() + a.imag() * b.imag(), a.imag() * b.real() - a.real() * b.imag()};
}
inline Complex square(Complex a) {
  return {a.real() * a.real() - a.imag() * a.imag(), 2.0f * a.real() * a.imag()};
}

// |v| without std::abs's overflow-safe (and slower) hypot.
inline float magnitudeOf(Complex v) { return std::sqrt(v.real() * v.real() + v.imag() * v.imag()); }

// π/2-rotated BPSK: symbol k turned back by k·90° (k modulo 4).
inline Complex turnBack(Complex z, unsigned k) {
  switch (k & 3u) {
    case 0: return z;
    case 1: return {z.imag(), -z.real()};
    case 2: return -z;
    default: return {-z.imag(), z.real()};
  }
}

// Pulls a phasor that has drifted from unit length back (one Newton step).
inline Complex renormalize(Complex p) {
  const float n = p.real() * p.real() + p.imag() * p.imag();
  return p * (1.5f - 0.5f * n);
}

// Unit phasor in the direction of v (1 for 0).
inline Complex unit(Complex v) {
  const float m = magnitudeOf(v);
  return m > 0.0f ? v * (1.0f / m) : Complex(1.0f, 0.0f);
}

// The square root of a unit phasor with a positive real component.
inline Complex rootOfUnit(Complex v) {
  const Complex r = Complex(1.0f, 0.0f) + v;
  const float m = magnitudeOf(r);
  return m > 1e-6f ? r * (1.0f / m) : Complex(0.0f, 1.0f);
}

inline Complex toFloat(std::complex<double> v) {
  return {static_cast<float>(v.real()), static_cast<float>(v.imag())};
}

// Of the four fourth roots of q's direction, the one nearest to `near`.
inline Complex fourthRootNear(Complex q, Complex near) {
  Complex root = rootOfUnit(rootOfUnit(unit(q)));
  Complex best = root;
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

// The fifth root of the unit phasor f nearest to `near` (Newton's method).
inline Complex fifthRootNear(Complex f, Complex near) {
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
