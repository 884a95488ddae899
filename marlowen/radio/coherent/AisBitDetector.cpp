#include "AisBitDetector.h"

#include <cmath>

using namespace ais_coherent;

AisBitDecision AisBitDetector::detect(const Complex& centre, const Complex& centreWide, const AisCoarseOffset& coarse) {
  if (!offset_.locked() && (bitCount_ & 3u) == 0) offset_.renew(bitCount_, coarse.perBit());
  derotation_ = renormalize(mulConj(derotation_, offset_.step()));
  raw_[bitCount_ & kMask] = centre;
  derotations_[bitCount_ & kMask] = derotation_;
  rawWide_[bitCount_ & kMask] = centreWide;

  // π/2-rotated BPSK: turning symbol k back by k·90° leaves ± one carrier phase.
  phase_.add(turnBack(mul(centre, derotation_), bitCount_));
  ++bitCount_;
  phase_.update();
  offset_.track(bitCount_, phase_.reference());

  const unsigned decided = bitCount_ - 1 - kDecisionLagBits;
  const Complex yw = turnBack(mul(rawWide_[decided & kMask], derotations_[decided & kMask]), decided);
  const Complex reference = phase_.reference();
  const float inPhase = yw.real() * reference.real() + yw.imag() * reference.imag();
  const int sign = inPhase > 0.0f ? 1 : -1;
  const float referenceLength = magnitudeOf(reference);
  lastSign_ = sign;
  return {decided, sign, referenceLength > 0.0f ? std::fabs(inPhase) / referenceLength : 0.0f};
}

void AisBitDetector::lockToTraining(unsigned last, const AisCoarseOffset& coarse) {
  // The training sequence's frequency pattern repeats every four bits, so
  // z[k]·z*[k−4] is e^{j·4·ω} for any pulse shape and timing: 4·ω modulo 2π,
  // the offset modulo 2,400 Hz.
  constexpr unsigned kProducts = 11;
  Complex q{};
  for (unsigned i = last - kProducts + 1; i <= last; ++i) q += mulConj(raw_[i & kMask], raw_[(i - 4) & kMask]);
  if (q == Complex{}) return;
  // Which root: the training's one-bit steps are ±90°, so the squared
  // one-bit products are −e^{j·2·ω}: ω modulo π, the offset modulo 4,800 Hz,
  // with the coarse estimate (good to well within ±2,400 Hz) picking the
  // branch. That is close enough to pick among the four.
  Complex q1{};
  for (unsigned i = last - kProducts - 2; i <= last; ++i) {
    q1 += square(mulConj(raw_[i & kMask], raw_[(i - 1) & kMask]));
  }
  Complex near = coarse.perBit();
  if (q1 != Complex{}) {
    const Complex half = rootOfUnit(unit(-q1));
    near = half.real() * near.real() + half.imag() * near.imag() >= 0.0f ? half : -half;
  }
  const Complex best = fourthRootNear(q, near);
  offset_.lock(best);

  // De-rotate the phase window again with the new step, keeping the
  // de-rotation of the symbol decided now, so the decisions stay continuous.
  const unsigned newest = bitCount_ - 1;
  const unsigned centre = newest - kDecisionLagBits;
  phase_.clear();
  // Oldest symbol of the window first.
  const unsigned oldest = newest - (AisCarrierPhase::kWindow - 1);
  Complex d = derotations_[centre & kMask];
  for (unsigned i = centre; i > oldest; --i) d = mul(d, best);  // back in time: undo the steps
  for (unsigned i = oldest; i <= newest; ++i) {
    phase_.replace(static_cast<int>(i - oldest), turnBack(mul(raw_[i & kMask], d), i));
    derotations_[i & kMask] = d;
    d = mulConj(d, best);
  }
  derotation_ = derotations_[newest & kMask];
  if (phase_.restartReference(static_cast<int>(centre - oldest), lastSign_)) {
    offset_.setTrackedReference(phase_.reference());
  }
}

void AisBitDetector::restart() {
  offset_.restart();
  phase_.reset();
  derotation_ = {1.0f, 0.0f};
  raw_.fill(Complex{});
  derotations_.fill(Complex{});
  rawWide_.fill(Complex{});
  lastSign_ = 0;
}

void AisBitDetector::reset() {
  restart();
  offset_.reset();
  bitCount_ = 0;
}
