#pragma once
// MSK demodulator for the ACARS envelope (10,000 samples/s, 2,400 bit/s).
//
// The envelope is normalised by a slow level tracker and squared; two
// phase-locked oscillators run at twice the tone frequencies (4,800 Hz and
// 2,400 Hz), so that half their phase gives a reference at each tone. The
// product of the two references is a bit clock: its extrema (found by
// correlating the last eight samples with one sine period) are the bit
// instants. At a clock minimum the bit is read from the signal mixed with the
// difference of the references, at a maximum from their sum. The sign of each
// mixer is ambiguous, so each carries a polarity reference that the first
// decision after `resetPolarity` sets (transmissions start with one bits).
//
// Numerics are fixed so that every build produces the same bits: the level,
// phases and timing offset are computed in double and stored as float; the
// ring products and sums are float, summed from zero in ring order.

#include <array>
#include <cstdint>

class MskDemodulator {
 public:
  static constexpr int kRing = 8;
  static constexpr double kLevelNew = 0.003;
  static constexpr double kLevelOld = 0.997;
  static constexpr double kIncrement1 = 3.015928947446201;   // 2π·4800/10000
  static constexpr double kIncrement2 = 1.5079644737231006;  // 2π·2400/10000
  static constexpr double kLoopGain = 0.0007;
  static constexpr double kPhaseWrap = 12.566370614359172;  // 4π
  static constexpr double kTimingGain = 0.2;
  static constexpr double kTimingLimit = 2.0;

  // One sine period over the clock window: sin(2πk/8).
  static const std::array<float, kRing>& clockSine();

  MskDemodulator();

  // Processes one envelope sample. Returns true when a bit was shifted into
  // `shiftRegister` from the top: reg = (bit << 7) | (reg >> 1), so the first
  // of eight bits ends in the least significant position.
  bool step(float x, uint8_t& shiftRegister);

  // Forgets both polarity references; the next decision at a clock minimum and
  // the next at a maximum each take their sign as the reference.
  void resetPolarity() {
    polarity1_ = 0;
    polarity2_ = 0;
  }

  // One oscillator update: phase + increment − gain·error in double, wrapped
  // once by 4π when it reaches it, stored as float.
  static float advancePhase(float phase, double increment, float error);

  // Read-only views for diagnostics and tests.
  float level() const { return level_; }
  float timingOffset() const { return timing_; }
  int polarity1() const { return polarity1_; }
  int polarity2() const { return polarity2_; }

 private:
  bool decide(const std::array<float, kRing>& ring, int& polarity, uint8_t& shiftRegister) const;
  float ringSum(const std::array<float, kRing>& ring) const;

  std::array<float, kRing> a_{};  // oscillator 1 error terms
  std::array<float, kRing> b_{};  // oscillator 2 error terms
  std::array<float, kRing> p_{};  // signal × (ref2 + ref1)
  std::array<float, kRing> t_{};  // signal × (ref2 − ref1)
  std::array<float, kRing> u_{};  // bit clock ref2 × ref1
  int idx_ = 0;
  int sinceDecision_ = 0;
  float level_ = 1.0f;
  float phase1_ = 0.0f;
  float phase2_ = 0.0f;
  float error1_ = 0.0f;
  float error2_ = 0.0f;
  // The bit-clock correlation at the last two checks: the previous check
  // held a clock extremum when the current value and the one before it both
  // lie on the same side of it.
  float lastClock_ = 0.0f;    // at the previous check
  float clockBefore_ = 0.0f;  // at the check before that
  int polarity1_ = 0;
  int polarity2_ = 0;
  float timing_ = 0.0f;
};
