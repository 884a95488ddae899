/*
 * Demodulates one envelope sample per step() call. Each sample updates a slow level, the two
 * oscillators and five eight-entry rings, all indexed by idx_. Between clock checks the code only
 * fills the rings. At each check the clock correlation over u_ is compared with the two previous
 * checks. A clock minimum reads a bit from t_ and a maximum from p_, and each also sets how long
 * to wait before the next check.
 */
#include "MskDemodulator.h"

#include <algorithm>
#include <cmath>

const std::array<float, MskDemodulator::kRing>& MskDemodulator::clockSine() {
  // sin(2πk/8) with the exact zeros and ±1 of the listed values (a computed
  // sin(π) would leave 1.2e-16 at k = 4).
  constexpr float h = 0.70710678118654752f;
  static const std::array<float, kRing> table{0.0f, h, 1.0f, h, 0.0f, -h, -1.0f, -h};
  return table;
}

MskDemodulator::MskDemodulator() = default;

float MskDemodulator::advancePhase(float phase, double increment, float error) {
  // Only one wrap is applied, so the phase stays below 4π and cos(phase/2) completes one cycle per
  // 4π.
  double next = static_cast<double>(phase) + increment - kLoopGain * static_cast<double>(error);
  if (next >= kPhaseWrap) next -= kPhaseWrap;
  return static_cast<float>(next);
}

float MskDemodulator::ringSum(const std::array<float, kRing>& ring) const {
  float sum = 0.0f;
  // k = 0 is the newest sample at idx_, and higher k reaches further back in ring order.
  for (int k = 0; k < kRing; ++k) sum += ring[(idx_ + k) & (kRing - 1)];
  return sum;
}

bool MskDemodulator::decide(const std::array<float, kRing>& ring, int& polarity,
                            uint8_t& shiftRegister) const {
  const float s = ringSum(ring);
  // The first decision after a reset takes its own sign as the reference, so it reads 1 unless the
  // sum is exactly zero.
  if (polarity == 0) polarity = s >= 0.0f ? 1 : -1;
  const unsigned bit = static_cast<float>(polarity) * s > 0.0f ? 1u : 0u;
  shiftRegister = static_cast<uint8_t>((bit << 7) | (shiftRegister >> 1));
  return true;
}

bool MskDemodulator::step(float x, uint8_t& shiftRegister) {
  // idx_ moves backwards, so idx_ + k always points at the sample k steps older.
  idx_ = idx_ == 0 ? kRing - 1 : idx_ - 1;
  const int i0 = idx_;
  const int i1 = (idx_ + 1) & (kRing - 1);
  const int i2 = (idx_ + 2) & (kRing - 1);
  const int i3 = (idx_ + 3) & (kRing - 1);

  // Time constant of about 1/0.003 ≈ 333 samples, or 33 ms at 10 kS/s.
  level_ = static_cast<float>(kLevelNew * std::fabs(static_cast<double>(x)) +
                              kLevelOld * static_cast<double>(level_));
  // The level never reaches 0: in long exact silence 0.997 × level rounds back
  // to the same denormal, so the division stays finite.
  const float c = x / level_;
  // Squaring removes the sign and doubles the tone frequencies, which is what the doubled
  // oscillators lock to.
  const float d = c * c;

  phase1_ = advancePhase(phase1_, kIncrement1, error1_);
  a_[i0] = static_cast<float>(std::sin(static_cast<double>(phase1_))) * d;
  // The loop error sums the four newest products.
  error1_ = 0.0f + a_[i0] + a_[i1] + a_[i2] + a_[i3];
  const float m = static_cast<float>(std::cos(static_cast<double>(phase1_) / 2.0));

  phase2_ = advancePhase(phase2_, kIncrement2, error2_);
  b_[i0] = static_cast<float>(std::sin(static_cast<double>(phase2_))) * d;
  error2_ = 0.0f + b_[i0] + b_[i1] + b_[i2] + b_[i3];
  const float o = static_cast<float>(std::cos(static_cast<double>(phase2_) / 2.0));

  p_[i0] = (o + m) * c;
  t_[i0] = (o - m) * c;
  u_[i0] = o * m;

  ++sinceDecision_;
  // With timing_ at 0 the clock is checked every 2 samples. At +2 it waits 4 samples, and at −2 it
  // checks every sample.
  if (static_cast<float>(sinceDecision_) < timing_ + 2.0f) return false;
  sinceDecision_ = 0;

  const auto& sine = clockSine();
  float clock = 0.0f;
  for (int k = 0; k < kRing; ++k) clock += u_[(idx_ + k) & (kRing - 1)] * sine[k];

  bool produced = false;
  const double swing = static_cast<double>(clock) - static_cast<double>(clockBefore_);
  // The previous check was a minimum. A swing of 0.5 sets timing_ to −0.1, and the gain 0.2
  // saturates at the ±2 limit once |swing| exceeds 10.
  if (clock > lastClock_ && clockBefore_ > lastClock_) {
    produced = decide(t_, polarity2_, shiftRegister);
    timing_ = static_cast<float>(std::clamp(-kTimingGain * swing, -kTimingLimit, kTimingLimit));
  } else if (lastClock_ > clock && lastClock_ > clockBefore_) {
    produced = decide(p_, polarity1_, shiftRegister);
    timing_ = static_cast<float>(std::clamp(kTimingGain * swing, -kTimingLimit, kTimingLimit));
  }
  clockBefore_ = lastClock_;
  lastClock_ = clock;
  return produced;
}
