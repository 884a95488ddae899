// The stages before the clock phases, on tones: mixing and decimation,
// channel filters, coarse offset and the detection window.
#include "AisChannelFilters.h"
#include "AisCoarseOffset.h"
#include "AisDetectionWindow.h"
#include "AisFrontEnd.h"
#include "AisMixerDecimator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

namespace {

using Complex = std::complex<float>;
constexpr double kInputRate = 288000.0;
constexpr double kBasebandRate = 48000.0;

// A complex tone of amplitude 100 at `hz` from the centre, as I, Q floats.
std::vector<float> tone(double hz, std::size_t samples) {
  std::vector<float> values;
  for (std::size_t n = 0; n < samples; ++n) {
    const double a = 2.0 * M_PI * hz * static_cast<double>(n) / kInputRate;
    values.push_back(static_cast<float>(100.0 * std::cos(a)));
    values.push_back(static_cast<float>(100.0 * std::sin(a)));
  }
  return values;
}

// Baseband samples of channel A (−25 kHz) for `values`, fed in pieces of `piece` floats.
std::vector<Complex> mixChannelA(const std::vector<float>& values, std::size_t piece) {
  AisMixerDecimator mixer;
  mixer.setPhaseIncrement(AisFrontEnd::phaseIncrement(161975000, 162000000, 288000));
  std::vector<Complex> out;
  for (std::size_t at = 0; at < values.size(); at += piece) {
    const std::size_t n = std::min(piece, values.size() - at);
    const int got = mixer.process(values.data() + at, n);
    for (int i = 0; i < got; ++i) out.emplace_back(mixer.outputRe()[i], mixer.outputIm()[i]);
  }
  return out;
}

struct MixCase {
  double hz;          // tone, from the centre
  double gainDb;      // expected power gain over the triangle's gain of 36
  double toleranceDb;
};

class MixerDecimatorTest : public ::testing::TestWithParam<MixCase> {};

TEST_P(MixerDecimatorTest, PassesTheChannelAndFoldsTheOtherChannelFarDown) {
  const MixCase c = GetParam();
  const auto out = mixChannelA(tone(c.hz, 6 * 4000), AisMixerDecimator::kMaxValuesPerCall);
  ASSERT_EQ(out.size(), 4000u);
  double power = 0.0;
  for (std::size_t i = 100; i < out.size(); ++i) power += std::norm(out[i]);
  power /= static_cast<double>(out.size() - 100);
  const double db = 10.0 * std::log10(power / (36.0 * 100.0 * 36.0 * 100.0));
  EXPECT_NEAR(db, c.gainDb, c.toleranceDb) << c.hz << " Hz";
}

INSTANTIATE_TEST_SUITE_P(Tones, MixerDecimatorTest,
                         ::testing::Values(MixCase{-25000.0, 0.0, 0.01},     // channel A's centre
                                           MixCase{-22500.0, -0.077, 0.01},  // its deviation
                                           // Channel B's centre, 50 kHz away, folded onto A.
                                           MixCase{25000.0, -55.1, 0.5}));

TEST(MixerDecimatorTest, ToneOffTheChannelTurnsAtItsOffset) {
  const auto out = mixChannelA(tone(-25000.0 + 1500.0, 6 * 2000), AisMixerDecimator::kMaxValuesPerCall);
  const double expected = 2.0 * M_PI * 1500.0 / kBasebandRate;
  for (std::size_t i = 10; i < out.size(); ++i) ASSERT_NEAR(std::arg(out[i] * std::conj(out[i - 1])), expected, 1e-4);
}

// Pieces of whole groups take the same path as one call and give the same
// values; pieces that split groups take the sample-by-sample path, equal to
// rounding.
TEST(MixerDecimatorTest, PiecesGiveTheSameSamples) {
  const auto values = tone(-24000.0, 6 * 3000);
  const auto whole = mixChannelA(values, AisMixerDecimator::kMaxValuesPerCall);
  EXPECT_EQ(mixChannelA(values, 12 * 7), whole);
  for (std::size_t piece : {2u, 14u, 1000u}) {
    const auto split = mixChannelA(values, piece);
    ASSERT_EQ(split.size(), whole.size()) << piece;
    for (std::size_t i = 0; i < whole.size(); ++i) ASSERT_LT(std::abs(split[i] - whole[i]), 0.05f) << i;
  }
}

TEST(ChannelFiltersTest, TapsAreSymmetricWithTheirPeakAtTheCentre) {
  const auto& taps = AisChannelFilters::taps();
  for (const auto* t : {&taps.estimator[0], &taps.decision[0]}) {
    const int length = t == &taps.estimator[0] ? AisChannelFilters::kEstimatorTaps : AisChannelFilters::kDecisionTaps;
    for (int i = 0; i < length; ++i) {
      EXPECT_EQ(t[i], t[length - 1 - i]);
      EXPECT_GT(t[i], 0.0f);
      EXPECT_LE(t[i], t[length / 2]);
    }
    EXPECT_NEAR(t[length / 2], 1.0f, 0.01f);
  }
}

// A tone at the offset the decisions' filter is told turns back into its
// passband: its output has the filter's full gain and the phase of the
// window's centre sample, as the estimators' filter gives it.
TEST(ChannelFiltersTest, DecisionFilterFollowsTheOffsetItIsGiven) {
  const auto& taps = AisChannelFilters::taps();
  float estimatorGain = 0.0f;
  float decisionGain = 0.0f;
  for (float t : taps.estimator) estimatorGain += t;
  for (float t : taps.decision) decisionGain += t;
  for (double hz : {0.0, 2000.0, -3500.0}) {
    SCOPED_TRACE(hz);
    const double w = 2.0 * M_PI * hz / kBasebandRate;
    for (bool told : {true, false}) {
      AisChannelFilters filters;
      if (told) filters.setOffset(std::polar(1.0f, static_cast<float>(w)));
      const int n = 200;
      for (int i = 0; i <= n; ++i) filters.filter(std::polar(1.0f, static_cast<float>(w * i)));
      const AisChannelFilters::Output out = filters.filter(std::polar(1.0f, static_cast<float>(w * (n + 1))));
      const float decisionMagnitude = std::abs(out.decision) / decisionGain;
      if (told || hz == 0.0) {
        EXPECT_NEAR(decisionMagnitude, 1.0f, 1e-3f);
      } else {
        EXPECT_LT(decisionMagnitude, 0.97f);
      }
      // Both outputs belong to the window's centre sample.
      const Complex centre = std::polar(1.0f, static_cast<float>(w * (n + 1 - AisChannelFilters::kDecisionTaps / 2)));
      EXPECT_NEAR(std::arg(out.estimator * std::conj(centre)), 0.0f, 1e-3f);
      EXPECT_GT(std::abs(out.estimator), 0.8f * estimatorGain);
      EXPECT_LE(std::abs(out.estimator), 1.0001f * estimatorGain);
      EXPECT_NEAR(std::arg(out.decision * std::conj(centre)), 0.0f, 1e-3f);
    }
  }
}

TEST(CoarseOffsetTest, MeanPhaseStepOfAToneIsItsOffset) {
  for (double hz : {0.0, 1000.0, -2400.0, 3500.0}) {
    AisCoarseOffset coarse;
    const double w = 2.0 * M_PI * hz / kBasebandRate;
    for (int i = 0; i < 2 * AisCoarseOffset::kWindow; ++i) coarse.add(std::polar(3.0f, static_cast<float>(w * i)));
    EXPECT_NEAR(std::arg(coarse.perSample()), w, 1e-4) << hz;
    EXPECT_NEAR(std::arg(coarse.perBit() * std::polar(1.0f, static_cast<float>(-5.0 * w))), 0.0, 1e-3) << hz;
    EXPECT_NEAR(std::abs(coarse.perBit()), 1.0f, 1e-4f);
  }
}

TEST(DetectionWindowTest, GivesTheCentreSampleAndFourBitLagProducts) {
  AisDetectionWindow window;
  auto sample = [](int n) { return Complex(static_cast<float>(n), static_cast<float>(1 - n)); };
  Complex lagProduct;
  const int n = 3 * AisDetectionWindow::kSamples;
  for (int i = 0; i <= n; ++i) lagProduct = window.push({sample(i), 2.0f * sample(i)});
  EXPECT_EQ(window.centre(), sample(n - AisDetectionWindow::kSamples / 2));
  EXPECT_EQ(window.centreWide(), 2.0f * sample(n - AisDetectionWindow::kSamples / 2));
  const Complex lag = sample(n) * std::conj(sample(n - AisDetectionWindow::kLagSamples));
  EXPECT_EQ(lagProduct, lag);
  EXPECT_EQ(window.lagProductBack(1), lag);
  EXPECT_EQ(window.lagProductBack(7), sample(n - 6) * std::conj(sample(n - 6 - AisDetectionWindow::kLagSamples)));
}

}  // namespace
