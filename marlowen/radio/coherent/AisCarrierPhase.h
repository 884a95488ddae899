#pragma once
// Carrier phase of one clock phase's symbols: half the angle of the sum of
// the squared symbols over a window of 41 bits centred on the decision (the
// squaring removes the ±1 data), on the branch nearest to the previous bit's
// (the sign of a square root is free), so it is continuous from bit to bit.
// A symbol is y = a·b[k] + j·c·(b[k+1] − b[k−1]); with the estimators'
// channel filter c is under a/2, so y² has a positive real component
// whatever the data pattern.
//
// The reference is not scaled to unit length: only directions matter (signs
// of products). Single-threaded; no allocation.

#include "AisComplexMath.h"

#include <array>
#include <complex>

class AisCarrierPhase {
 public:
  static constexpr int kHalfWindow = 20;  // bits each side of a decision
  static constexpr int kWindow = 2 * kHalfWindow + 1;

  // The next de-rotated symbol (turned back by its π/2 rotation).
  void add(ais_coherent::Complex symbol) {
    squareSum_ += std::complex<double>(ais_coherent::square(symbol)) -
                  std::complex<double>(ais_coherent::square(symbols_[fill_]));
    symbols_[fill_] = symbol;
    fill_ = fill_ + 1 == kWindow ? 0 : fill_ + 1;
  }
  // The reference from the window as it stands (every bit: inline).
  void update() {
    Complex r;
    if (!halfAngle(squareSum_, r)) return;
    if (r.real() * reference_.real() + r.imag() * reference_.imag() < 0.0f) r = -r;
    reference_ = r;
  }
  // The carrier phase of the window's centre symbol (any length).
  ais_coherent::Complex reference() const { return reference_; }

  // Writing the whole window again (the symbols de-rotated another way):
  // clear, then replace every symbol, oldest (0) first.
  void clear() { squareSum_ = {}; }
  void replace(int age, ais_coherent::Complex symbol);
  // A reference that keeps the decision `centreSign` on the symbol at `age`,
  // so the signs on either side of the change agree (the old reference came
  // from symbols de-rotated another way and says nothing about the new sign).
  // False (and the reference left as it was) for an empty window.
  bool restartReference(int age, int centreSign);

  void reset();

 private:
  using Complex = ais_coherent::Complex;
  // |v| + v for the sum of squares v: along the half angle (±90° for v = −|v|).
  static bool halfAngle(const std::complex<double>& sum, Complex& direction) {
    const Complex v = ais_coherent::toFloat(sum);
    const float vm = ais_coherent::magnitudeOf(v);
    if (!(vm > 0.0f)) return false;
    direction = Complex(vm + v.real(), v.imag());
    if (direction == Complex{}) direction = Complex(0.0f, vm);
    return true;
  }

  std::array<Complex, kWindow> symbols_{};  // oldest overwritten
  std::complex<double> squareSum_{};
  int fill_ = 0;                            // next write index: the oldest symbol
  Complex reference_{1.0f, 0.0f};
};
