// The energy gate and the level meter, fed powers bit by bit.
#include "AisEnergyGate.h"
#include "AisLevelMeter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

constexpr int kSamplesPerBit = AisLevelWindow::kSamplesPerBit;

// Feeds `bits` bits of constant power per sample; returns how often the gate opened.
int feedGate(AisEnergyGate& gate, float power, int bits, bool framing) {
  int opened = 0;
  for (int b = 0; b < bits; ++b) {
    for (int s = 0; s < kSamplesPerBit; ++s) gate.add(power);
    opened += gate.endBit(framing) ? 1 : 0;
  }
  return opened;
}

TEST(EnergyGateTest, ClosesOnNoiseAloneAfterItsHangTime) {
  AisEnergyGate gate;
  EXPECT_TRUE(gate.isOpen());
  // The first window, then the hang time of quiet blocks.
  const int closeBits = static_cast<int>(AisLevelWindow::kFirstWholeWindowBits) +
                        AisEnergyGate::kHangBlocks * AisLevelWindow::kBlockBits;
  EXPECT_EQ(feedGate(gate, 1.0f, closeBits - 1, false), 0);
  EXPECT_TRUE(gate.isOpen());
  EXPECT_EQ(feedGate(gate, 1.0f, 1, false), 0);
  EXPECT_FALSE(gate.isOpen());
}

struct RiseCase {
  float ratio;  // burst power over the noise's
  bool opens;
};

class EnergyGateRiseTest : public ::testing::TestWithParam<RiseCase> {};

TEST_P(EnergyGateRiseTest, OpensOnceWhenTheLevelStandsThreeDecibelsOverTheFloor) {
  AisEnergyGate gate;
  feedGate(gate, 1.0f, 200, false);
  ASSERT_FALSE(gate.isOpen());
  EXPECT_EQ(feedGate(gate, GetParam().ratio, 60, false), GetParam().opens ? 1 : 0);
  EXPECT_EQ(gate.isOpen(), GetParam().opens);
}

INSTANTIATE_TEST_SUITE_P(Ratios, EnergyGateRiseTest,
                         ::testing::Values(RiseCase{1.5f, false}, RiseCase{1.9f, false}, RiseCase{2.2f, true},
                                           RiseCase{100.0f, true}));

TEST(EnergyGateTest, StaysOpenInsideAFrameUntilItsLongestQuietTime) {
  AisEnergyGate gate;
  feedGate(gate, 1.0f, 200, false);
  ASSERT_EQ(feedGate(gate, 10.0f, 40, true), 1);
  // Back to the noise while a clock phase is inside a frame: the window
  // drains for a block or so, then the quiet blocks count up to the limit.
  const int longest = AisEnergyGate::kMaxQuietBlocks * AisLevelWindow::kBlockBits;
  feedGate(gate, 1.0f, longest - 16, true);
  EXPECT_TRUE(gate.isOpen());
  feedGate(gate, 1.0f, 48, true);
  EXPECT_FALSE(gate.isOpen());
}

TEST(LevelMeterTest, FloorAndFrameLevelsInDecibelsOfFullScale) {
  AisLevelMeter meter;
  EXPECT_TRUE(std::isnan(meter.noiseFloorDb()));
  // Full scale (a complex sine of amplitude 128 through the triangle of gain 36) less 30 dB.
  const float fullScale = (128.0f * 36.0f) * (128.0f * 36.0f);
  const float noise = fullScale * 1e-3f;
  auto feed = [&](float power, int bits) {
    for (int b = 0; b < bits; ++b) {
      for (int s = 0; s < kSamplesPerBit; ++s) meter.add(power);
      meter.endBit();
    }
  };
  feed(noise, static_cast<int>(AisLevelWindow::kFirstWholeWindowBits) - 1);
  EXPECT_TRUE(std::isnan(meter.noiseFloorDb()));
  feed(noise, 1000);
  EXPECT_NEAR(meter.noiseFloorDb(), -30.0f, 0.01f);
  feed(noise * 100.0f, 100);  // a burst 20 dB up: bits 1019..1118
  feed(noise, 50);
  EXPECT_NEAR(meter.levelDb(1019, 1119), -10.0f, 0.01f);
  EXPECT_NEAR(meter.levelDb(969, 1119), 10.0f * std::log10((50.0f + 100.0f * 100.0f) / 150.0f) - 30.0f, 0.01f);
  // The burst moved the floor by at most a step (0.013 dB) per block: 25 blocks.
  EXPECT_LT(meter.noiseFloorDb(), -30.0f + 25 * 0.013f);
  // Not (all) kept: NaN.
  EXPECT_TRUE(std::isnan(meter.levelDb(1100, 1169)));  // the bit being measured
  EXPECT_TRUE(std::isnan(meter.levelDb(500, 500)));
  feed(noise, AisLevelMeter::kKeptBits);  // the burst's bits are no longer kept
  EXPECT_TRUE(std::isnan(meter.levelDb(1019, 1119)));
}

}  // namespace
