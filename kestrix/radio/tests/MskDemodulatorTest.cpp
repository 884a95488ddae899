// MSK demodulator rules: level tracking, phase wrap, polarity references,
// bit timing over the whole range of sample phases, and recovery after silence.
#include "MskDemodulator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "AcarsBlockDecoder.h"
#include "AcarsFrame.h"
#include "Transmission.h"

namespace {

// The AM envelope of one transmission as the channelizer delivers it: the
// mean of each 100 µs (the integrate-and-dump of 140 input samples), here
// taken as the mean of 14 points per output sample.
std::vector<float> envelope(const std::vector<uint8_t>& bytes, double startSeconds, double seconds,
                            double amplitude = 20.0) {
  constexpr int kSub = 14;
  acarsgen::TransmissionParams p;
  p.startSeconds = startSeconds;
  p.amplitude = amplitude;
  const acarsgen::Transmission t(bytes, p, 10000.0 * kSub);
  const auto n = static_cast<std::size_t>(seconds * 10000.0);
  std::vector<float> iq(n * kSub * 2, 0.0f);
  t.addTo(iq.data(), 0, n * kSub);
  std::vector<float> out(n);
  for (std::size_t i = 0; i < n; ++i) {
    float sum = 0.0f;
    for (int k = 0; k < kSub; ++k) sum += iq[(i * kSub + static_cast<std::size_t>(k)) * 2];
    out[i] = sum / kSub;
  }
  return out;
}

acarsgen::AcarsBlock sampleBlock() {
  acarsgen::AcarsBlock b;
  b.addr = "G-EUPT";
  b.blockid = '4';
  b.msgno = "M12A";
  b.flightid = "BA0117";
  b.text = "/POS N51280W000270,050,235,FL350";
  return b;
}

int decodeCount(MskDemodulator& demodulator, const std::vector<float>& samples) {
  AcarsBlockDecoder blocks(&demodulator);
  int messages = 0;
  for (float x : samples) {
    if (demodulator.step(x, blocks.shiftRegister()) && blocks.onBit()) ++messages;
  }
  return messages;
}

}  // namespace

TEST(MskDemodulator, ConstantInputDrivesLevelToIt) {
  MskDemodulator d;
  uint8_t reg = 0;
  for (int i = 0; i < 5000; ++i) d.step(3.0f, reg);
  EXPECT_NEAR(d.level(), 3.0f, 1e-3f);
}

TEST(MskDemodulator, PhaseWrapsOnceAtFourPi) {
  const double fourPi = MskDemodulator::kPhaseWrap;
  EXPECT_EQ(MskDemodulator::advancePhase(0.0f, fourPi, 0.0f), 0.0f);
  EXPECT_EQ(MskDemodulator::advancePhase(12.0f, fourPi - 12.0, 0.0f), 0.0f);
  EXPECT_EQ(MskDemodulator::advancePhase(12.0f, 0.5, 0.0f), 12.5f);
  EXPECT_FLOAT_EQ(MskDemodulator::advancePhase(12.5f, 3.0, 0.0f), static_cast<float>(15.5 - fourPi));
  // The loop error pulls the phase back by gain × error.
  EXPECT_FLOAT_EQ(MskDemodulator::advancePhase(1.0f, 1.0, 1000.0f), 1.3f);
}

TEST(MskDemodulator, ZeroDecisionSumsGiveZeroBits) {
  // Silence: the references still run, so decisions are taken, but every
  // mixed sum is exactly 0 and +1 × 0 is not above 0.
  MskDemodulator d;
  uint8_t reg = 0xFF;
  int bits = 0;
  for (int i = 0; i < 10000; ++i) {
    if (d.step(0.0f, reg)) {
      ++bits;
      ASSERT_EQ(reg & 0x80, 0) << "bit " << bits;
    }
  }
  EXPECT_GT(bits, 2000);
  EXPECT_EQ(d.polarity1(), 1);
  EXPECT_EQ(d.polarity2(), 1);
}

TEST(MskDemodulator, FirstBitsAfterPolarityResetAreOnes) {
  std::mt19937 rng(3);
  std::normal_distribution<float> noise(5.0f, 2.0f);
  MskDemodulator d;
  uint8_t reg = 0;
  for (int trial = 0; trial < 50; ++trial) {
    for (int i = 0; i < 97; ++i) {
      d.step(noise(rng), reg);
      ASSERT_LE(std::fabs(d.timingOffset()), 2.0f);
    }
    d.resetPolarity();
    EXPECT_EQ(d.polarity1(), 0);
    int bits = 0;
    while (bits < 2) {
      if (d.step(noise(rng), reg)) {
        ++bits;
        EXPECT_EQ(reg & 0x80, 0x80) << "trial " << trial << " bit " << bits;
      }
    }
    EXPECT_NE(d.polarity1(), 0);
    EXPECT_NE(d.polarity2(), 0);
  }
}

TEST(MskDemodulator, DecodesAtEverySamplePhase) {
  // The bit clock (4.1667 samples per bit) must lock whatever the position of
  // the bits relative to the 10 kHz samples.
  const auto bytes = acarsgen::encodeTransmission(sampleBlock());
  for (int step = 0; step < 10; ++step) {
    MskDemodulator d;
    const double start = 0.05 + step * 0.00001;
    EXPECT_EQ(decodeCount(d, envelope(bytes, start, start + 0.35)), 1) << "start " << start;
  }
}

TEST(MskDemodulator, RecoversAfterLongExactSilence) {
  // 5 s of exact zeros take the level down into the denormals; it must stay
  // above 0 (0 / 0 would poison both loops for good) and decoding must go on.
  MskDemodulator d;
  uint8_t reg = 0;
  for (int i = 0; i < 50000; ++i) d.step(0.0f, reg);
  EXPECT_GT(d.level(), 0.0f);
  const auto bytes = acarsgen::encodeTransmission(sampleBlock());
  EXPECT_EQ(decodeCount(d, envelope(bytes, 0.05, 0.4)), 1);
  EXPECT_GT(d.level(), 0.0f);
}
