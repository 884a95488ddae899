// The channel front end: mixing, decimation by 6 and FM discriminator.
#include "AisFrontEnd.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

// Sink that stores every block and counts the calls; it also fails the test if a block is not
// exactly kBlockSize samples long, so a partial block handed on would show up here.
struct Blocks : AisSampleSink {
  std::vector<int16_t> values;
  int calls = 0;
  void consumeSamples(const int16_t* samples, unsigned count) override {
    EXPECT_EQ(count, AisFrontEnd::kBlockSize);
    values.insert(values.end(), samples, samples + count);
    ++calls;
  }
};

// The front end as written down, one complex sample at a time.
std::vector<int16_t> reference(const std::vector<float>& iq, float increment) {
  std::vector<int16_t> out;
  // State of the reference: the oscillator phase, the running sums of the current group of six
  // mixed samples, and the previous decimated sample that the discriminator compares against.
  float phase = 0, accI = 0, accQ = 0, prevI = 0, prevQ = 0;
  int counter = 0;
  for (std::size_t i = 0; i + 1 < iq.size(); i += 2) {
    phase += increment;
    // One wrap of 2π is enough because the increments used here are about ±0.545 rad, so the phase
    // stays within [-π, π].
    if (phase > 3.141592653589793) phase = static_cast<float>(phase - 6.283185307179586);
    if (phase < -3.141592653589793) phase = static_cast<float>(phase + 6.283185307179586);
    const float c = std::cos(phase), s = std::sin(phase);
    // Multiplies (I + jQ) by (c − js), that is by e^{-j·phase}, so the signal moves by minus the
    // oscillator frequency.
    accI += c * iq[i] + s * iq[i + 1];
    accQ += c * iq[i + 1] - s * iq[i];
    // Every sixth complex sample the six sums are averaged, which takes 288,000 samples per second
    // down to 48,000.
    if (++counter == 6) {
      counter = 0;
      const float I = accI / 6, Q = accQ / 6;
      // The angle of the current sample times the conjugate of the previous one is the phase step,
      // in (−π, π]; π maps to 16384, and the cast truncates toward zero.
      const float angle = std::atan2(Q * prevI - I * prevQ, I * prevI + Q * prevQ);
      out.push_back(static_cast<int16_t>(angle / static_cast<float>(M_PI) * 16384.0f));
      prevI = I;
      prevQ = Q;
      accI = accQ = 0;
    }
  }
  return out;
}

TEST(FrontEndTest, PhaseIncrementOfBothChannels) {
  // The increment is 2π·(channel − centre)/rate: 2π·(−25,000)/288,000 = −0.54541539, and the other
  // channel gives the same value with a plus sign.
  EXPECT_FLOAT_EQ(AisFrontEnd::phaseIncrement(161975000, 162000000, 288000), -0.54541539f);
  EXPECT_FLOAT_EQ(AisFrontEnd::phaseIncrement(162025000, 162000000, 288000), 0.54541539f);
}

TEST(FrontEndTest, SameValuesAsTheSampleBySampleFormulaInBlocksOf4096) {
  std::mt19937 random(3);
  std::uniform_int_distribution<int> byte(0, 255);
  // The 10 extra floats are 5 complex samples, which is fewer than six, so they produce no
  // decimated value.
  std::vector<float> iq(6 * 4096 * 2 * 3 + 10);  // three blocks and a partial one
  for (auto& v : iq) v = static_cast<float>(byte(random)) - 128.0f;
  Blocks blocks;
  AisFrontEnd frontEnd(&blocks);
  frontEnd.setPhaseIncrement(AisFrontEnd::phaseIncrement(161975000, 162000000, 288000));
  // Buffers of odd sizes: state carries over between them.
  for (std::size_t at = 0; at < iq.size(); at += 10002) {
    frontEnd.process(iq.data() + at, std::min<std::size_t>(10002, iq.size() - at));
  }
  EXPECT_EQ(blocks.calls, 3);
  auto expected = reference(iq, AisFrontEnd::phaseIncrement(161975000, 162000000, 288000));
  // The reference gives 73,733 / 6 → 12,288 values; sizing it to three blocks matches what the
  // sink received.
  expected.resize(3 * 4096);
  EXPECT_EQ(blocks.values, expected);
}

TEST(FrontEndTest, ResetGivesTheValuesOfANewFrontEnd) {
  std::mt19937 random(5);
  std::uniform_int_distribution<int> byte(0, 255);
  std::vector<float> iq(6 * 4096 * 2 * 2);
  for (auto& v : iq) v = static_cast<float>(byte(random)) - 128.0f;
  const float increment = AisFrontEnd::phaseIncrement(162025000, 162000000, 288000);
  Blocks blocks;
  AisFrontEnd frontEnd(&blocks);
  frontEnd.setPhaseIncrement(increment);
  // A block and a part, ending between two decimated samples.
  frontEnd.process(iq.data(), 6 * 4096 * 2 + 6 * 100 * 2 + 4);
  frontEnd.reset();
  blocks.values.clear();
  frontEnd.process(iq.data(), iq.size());
  EXPECT_EQ(frontEnd.phaseIncrement(), increment);
  EXPECT_EQ(blocks.values, reference(iq, increment));
}

TEST(FrontEndTest, SteadyToneGivesItsFrequencyOffset) {
  // Channel B plus 2,400 Hz: 2,400 / 48,000 of a turn per output sample.
  std::vector<float> iq;
  for (int n = 0; n < 6 * 4096; ++n) {
    // The tone is 27,400 Hz from the centre, so mixing for channel B leaves 2,400 Hz: 0.1π per
    // output sample, which gives 0.1 × 16384 = 1638.4 → 1638.
    const double phase = 2 * M_PI * (25000.0 + 2400.0) * n / 288000.0;
    iq.push_back(static_cast<float>(60 * std::cos(phase)));
    iq.push_back(static_cast<float>(60 * std::sin(phase)));
  }
  Blocks blocks;
  AisFrontEnd frontEnd(&blocks);
  frontEnd.setPhaseIncrement(AisFrontEnd::phaseIncrement(162025000, 162000000, 288000));
  frontEnd.process(iq.data(), iq.size());
  ASSERT_EQ(blocks.calls, 1);
  // The first outputs are skipped because the discriminator starts against a zero previous sample;
  // the tolerance of 8 allows for float error in the mixing.
  for (std::size_t i = 10; i < blocks.values.size(); ++i) EXPECT_NEAR(blocks.values[i], 1638, 8) << i;
}

}  // namespace
