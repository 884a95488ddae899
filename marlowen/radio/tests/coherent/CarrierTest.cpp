// Carrier offset and phase of one clock phase, and its coherent decisions,
// on symbols made directly: GMSK seen as π/2-rotated BPSK, z[k] = j^k·b[k]·
// e^{j(ω·k + φ)}.
#include "AisBitDetector.h"
#include "AisCarrierOffset.h"
#include "AisCarrierPhase.h"
#include "CoherentTestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

using namespace coherent_test;

namespace {

using Complex = std::complex<float>;

Complex rotated(int sign, unsigned k, double phase) {
  static const Complex kTurn[4] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
  return kTurn[k & 3u] * static_cast<float>(sign) * std::polar(1.0f, static_cast<float>(phase));
}

// The offset correction while locked: a carrier phase that turned by up to
// 180° (noise can do that over a few bits) moves the step by a small bounded
// share in the turn's direction and leaves it a unit phasor. A turn just
// short of 90° once made the correction blow up, the step went to NaN and a
// strong burst was lost.
TEST(CarrierOffsetTest, CorrectionStaysSmallAndUnitForAnyTurn) {
  const Complex step = std::polar(1.0f, 0.3f);
  for (double degrees : {-180.0, -135.0, -90.0, -89.999, -30.0, -0.01, 0.0, 0.01, 5.0, 45.0, 89.99, 89.999999, 90.0,
                         90.001, 120.0, 179.9, 180.0}) {
    SCOPED_TRACE(degrees);
    for (float length : {1e-6f, 1.0f, 3e4f}) {
      const Complex turn = std::polar(length, static_cast<float>(degrees * M_PI / 180.0));
      const Complex next = AisCarrierOffset::trackedStep(step, turn);
      ASSERT_TRUE(std::isfinite(next.real()) && std::isfinite(next.imag()));
      EXPECT_NEAR(std::abs(next), 1.0f, 1e-5f);
      const float moved = std::arg(next / step);
      EXPECT_LE(std::fabs(moved), 0.05f);
      const float sine = std::sin(static_cast<float>(degrees * M_PI / 180.0));
      if (std::fabs(sine) > 1e-3f) {
        EXPECT_EQ(moved > 0.0f, sine > 0.0f);
      }
    }
  }
  EXPECT_EQ(AisCarrierOffset::trackedStep(step, {0.0f, 0.0f}), step);
}

// Over a training sequence the four-bit lag products are e^{j·4·ω}; the
// coarse estimate, even 30° off, picks the right one of the four roots.
TEST(CarrierOffsetTest, TrainingLagProductsGiveTheOffsetWithTheRootTheCoarseEstimatePicks) {
  for (double hz : {0.0, 700.0, -1900.0, 3200.0, -4000.0}) {
    SCOPED_TRACE(hz);
    const double w = 2.0 * M_PI * hz / 9600.0;
    AisCarrierOffset offset;
    const Complex product = std::polar(2.5f, static_cast<float>(4.0 * w));
    for (int i = 0; i < AisCarrierOffset::kLagBits; ++i) offset.addLagProduct(product.real(), product.imag());
    offset.renew(3, std::polar(1.0f, static_cast<float>(w + 0.5)));  // not a fourth bit: kept
    EXPECT_EQ(offset.step(), Complex(1.0f, 0.0f));
    offset.renew(4, std::polar(1.0f, static_cast<float>(w + 0.5)));
    EXPECT_NEAR(std::arg(offset.step() * std::polar(1.0f, static_cast<float>(-w))), 0.0, 1e-4);
    // Locked: the lag products no longer move it.
    offset.lock(offset.step());
    offset.addLagProduct(0.0f, 1.0f);
    const Complex locked = offset.step();
    offset.renew(8, Complex(1.0f, 0.0f));
    EXPECT_EQ(offset.step(), locked);
  }
}

// The carrier phase follows a slow drift through data of both signs without
// slipping, and a restart keeps the sign of the centre decision.
TEST(CarrierPhaseTest, FollowsASlowDriftAndRestartsWithTheGivenSign) {
  std::mt19937 random(3);
  AisCarrierPhase phase;
  double phi = 0.4;
  std::vector<int> signs;
  for (int k = 0; k < 400; ++k) {
    phi += 0.01;  // four radians over the run
    const int sign = random() % 2 ? 1 : -1;
    signs.push_back(sign);
    phase.add(static_cast<float>(sign) * std::polar(1.0f, static_cast<float>(phi)));
    phase.update();
  }
  // The window's centre is 20 bits back: its phase, up to the sign kept from the start.
  const double centre = phi - 0.01 * AisCarrierPhase::kHalfWindow;
  const double error = std::arg(phase.reference() * std::polar(1.0f, static_cast<float>(-centre)));
  EXPECT_NEAR(std::fabs(error), 0.0, 0.02) << "slipped by π or drifted";

  for (int centreSign : {1, -1}) {
    phase.restartReference(AisCarrierPhase::kHalfWindow, centreSign);
    const int decided = signs[signs.size() - 1 - AisCarrierPhase::kHalfWindow];
    const Complex centreSymbol =
        static_cast<float>(decided) * std::polar(1.0f, static_cast<float>(centre));
    const float inPhase = (centreSymbol * std::conj(phase.reference())).real();
    EXPECT_EQ(inPhase > 0.0f ? 1 : -1, centreSign);
  }
}

// A burst 1,500 Hz off: the training sequence, then data. Locked to the
// training sequence, the decisions come out right (up to one sign for all,
// which the NRZI decoding does not see) and the step is the offset.
TEST(BitDetectorTest, LockedToTheTrainingItDecidesTheDataOfAnOffsetBurst) {
  const double hz = 1500.0;
  const double w = 2.0 * M_PI * hz / 9600.0;
  AisBits bits(70, 0);
  for (int i = 0; i < 24; ++i) bits.push_back(static_cast<uint8_t>(i & 1));
  const int trainingEnd = static_cast<int>(bits.size()) + 1;  // symbol index of the training's last bit
  std::mt19937 random(5);
  for (int i = 0; i < 300; ++i) bits.push_back(static_cast<uint8_t>(random() & 1));
  const std::vector<int> signs = signsOf(bits);
  std::vector<Complex> z;
  for (std::size_t k = 0; k < signs.size(); ++k) z.push_back(rotated(signs[k], static_cast<unsigned>(k), w * k + 1.0));

  AisCoarseOffset coarse;  // a coarse estimate 300 Hz off
  for (int i = 0; i <= AisCoarseOffset::kWindow; ++i) {
    coarse.add(std::polar(1.0f, static_cast<float>(2.0 * M_PI * (hz + 300.0) / 48000.0 * i)));
  }
  AisBitDetector detector;
  int agreeing = 0;
  int decided = 0;
  for (std::size_t k = 0; k < z.size(); ++k) {
    const Complex lag = k >= 4 ? z[k] * std::conj(z[k - 4]) : Complex{};
    detector.addLagProduct(lag.real(), lag.imag());
    const AisBitDecision d = detector.detect(z[k], z[k], coarse);
    EXPECT_EQ(d.index, static_cast<unsigned>(k) - AisBitDetector::kDecisionLagBits);
    if (static_cast<int>(k) == trainingEnd + AisBitDetector::kDecisionLagBits) {
      ASSERT_TRUE(detector.historyFull());
      detector.lockToTraining(d.index, coarse);
      ASSERT_TRUE(detector.locked());
      EXPECT_NEAR(std::arg(detector.step() * std::polar(1.0f, static_cast<float>(-w))), 0.0, 1e-3);
    }
    if (!detector.locked() || d.index < static_cast<unsigned>(trainingEnd)) continue;
    ++decided;
    agreeing += d.sign == signs[d.index] ? 1 : 0;
    EXPECT_GT(d.weight, 0.5f);
  }
  ASSERT_GT(decided, 250);
  EXPECT_TRUE(agreeing == decided || agreeing == 0) << agreeing << " of " << decided;
}

}  // namespace
