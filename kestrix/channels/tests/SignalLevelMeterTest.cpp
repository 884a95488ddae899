#include "SignalLevelMeter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

constexpr uint32_t kRate = 10000;  // 100 samples per bin
constexpr float kFullScale = 128.0f;

std::vector<float> constant(float amplitude, double seconds) {
  return std::vector<float>(static_cast<std::size_t>(seconds * kRate), amplitude);
}

// Complex Gaussian noise of the given power per sample.
std::vector<float> noise(double power, double seconds, unsigned seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<float> gauss(0.0f, static_cast<float>(std::sqrt(power / 2)));
  std::vector<float> iq(2 * static_cast<std::size_t>(seconds * kRate));
  for (float& v : iq) v = gauss(rng);
  return iq;
}

}  // namespace

TEST(SignalLevelMeter, CarrierLevelIsRelativeToFullScale) {
  struct Case {
    float amplitude;
    float expectedDb;
  };
  for (const Case c : {Case{128.0f, 0.0f}, Case{64.0f, -6.02f}, Case{1.28f, -40.0f}}) {
    SignalLevelMeter meter(kRate, kFullScale);
    EXPECT_FALSE(meter.levelDb(0.1).has_value());
    EXPECT_FALSE(meter.noiseFloorDb().has_value());
    const auto samples = constant(c.amplitude, 0.2);
    meter.addMagnitudes(samples.data(), samples.size());
    ASSERT_TRUE(meter.levelDb(0.1).has_value());
    EXPECT_NEAR(*meter.levelDb(0.1), c.expectedDb, 0.01) << c.amplitude;
    // A complex sample of that magnitude reads the same.
    SignalLevelMeter complex(kRate, kFullScale);
    const std::vector<float> iq(400, c.amplitude / std::sqrt(2.0f));
    complex.addComplex(iq.data(), 200);
    EXPECT_NEAR(*complex.levelDb(0.02), c.expectedDb, 0.01);
  }
}

TEST(SignalLevelMeter, BlockLevelAveragesOnlyItsSpanAndTheFloorStaysWithTheNoise) {
  SignalLevelMeter meter(kRate, kFullScale);
  const double noisePower = 1.0;  // -42.1 dB full scale
  const auto quiet = noise(noisePower, 10.0, 1);
  meter.addComplex(quiet.data(), quiet.size() / 2);
  const float noiseDb = static_cast<float>(10 * std::log10(noisePower / (kFullScale * kFullScale)));
  ASSERT_TRUE(meter.noiseFloorDb().has_value());
  // The floor sits a little under the mean: it follows the quieter bins faster.
  EXPECT_NEAR(*meter.noiseFloorDb(), noiseDb, 1.0);

  // A burst 30 dB above the noise for 0.3 s: its own span reads its level,
  // a span twice as long reads 3 dB less, and the floor hardly moves.
  const auto burst = constant(std::sqrt(1000.0f), 0.3);
  meter.addMagnitudes(burst.data(), burst.size());
  EXPECT_NEAR(*meter.levelDb(0.3), noiseDb + 30.0f, 0.1);
  EXPECT_NEAR(*meter.levelDb(0.6), noiseDb + 27.0f, 0.2);
  EXPECT_NEAR(*meter.noiseFloorDb(), noiseDb, 1.5);
}
