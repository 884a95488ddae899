// The coherent MSK demodulator on audio made here: a transmission is found by
// its sync at any audio phase and comes out bit for bit, also with a
// transmitter whose clock is a little off; noise alone finds nothing.
#include "CoherentMskDemodulator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "AcarsFrame.h"
#include "RadioTestSupport.h"

namespace {

constexpr double kRate = 25000.0;

class BitLog : public MskBitListener {
 public:
  void onSync() override {
    ++syncs;
    bits.clear();
  }
  bool onBit(unsigned bit, float reliability) override {
    bits.push_back(static_cast<uint8_t>(bit));
    reliabilities.push_back(reliability);
    return bits.size() < wanted;
  }
  void onLoss() override { ++losses; }

  std::size_t wanted = 0;
  int syncs = 0;
  int losses = 0;
  std::vector<uint8_t> bits;
  std::vector<float> reliabilities;
};

// Normalised audio M·cos ψ(t) of `bytes` after 0.1 s of silence: 2400 Hz for a
// bit equal to the one before, 1200 Hz for one that differs, ψ = phase at the
// start; `clock` scales the transmitter's bit rate and tones together.
std::vector<float> audio(const std::vector<uint8_t>& bytes, double phase, double clock, double noise, int seed) {
  const std::vector<uint8_t> bits = acarsgen::toBits(bytes);
  const double bitRate = 2400.0 * clock;
  const std::size_t lead = 2500;
  const auto length = static_cast<std::size_t>(static_cast<double>(bits.size()) / bitRate * kRate) + 2 * lead;
  std::vector<float> out(length, 0.0f);
  std::mt19937 rng(static_cast<unsigned>(seed));
  std::normal_distribution<float> gauss(0.0f, static_cast<float>(noise));
  for (std::size_t n = 0; n < length; ++n) {
    out[n] = gauss(rng);
    if (n < lead) continue;
    const double t = static_cast<double>(n - lead) / kRate * bitRate;  // in bits
    const auto k = static_cast<std::size_t>(t);
    if (k >= bits.size()) continue;
    double psi = phase;
    uint8_t previous = 1;
    for (std::size_t i = 0; i < k; ++i) {
      psi += bits[i] == previous ? 2.0 * M_PI : M_PI;
      previous = bits[i];
    }
    psi += (bits[k] == previous ? 2.0 * M_PI : M_PI) * (t - static_cast<double>(k));
    out[n] += static_cast<float>(0.9 * std::cos(psi));
  }
  return out;
}

// The bytes after SOH, as the demodulator should hand them on.
std::vector<uint8_t> blockBits(const std::vector<uint8_t>& transmission) {
  const std::vector<uint8_t> all = acarsgen::toBits(transmission);
  return {all.begin() + static_cast<long>(8 * TransmissionLayout().block), all.end()};
}

std::vector<uint8_t> run(BitLog& log, const std::vector<float>& samples) {
  CoherentMskDemodulator d(&log);
  const std::vector<uint8_t> carrier(samples.size(), 1);
  d.process(samples.data(), carrier.data(), samples.size());
  return log.bits;
}

struct AudioCase {
  const char* name;
  double phaseDeg;
  double clock;
};

void PrintTo(const AudioCase& c, std::ostream* os) { *os << c.name; }

class CoherentMskAudioTest : public ::testing::TestWithParam<AudioCase> {};

}  // namespace

TEST_P(CoherentMskAudioTest, BlockBitsComeOutExactly) {
  const std::vector<uint8_t> tx =
      rawTransmission(std::string("2..N123A\x15H13\x02") + "M01AXX1234HELLO WORLD 0123456789");
  const std::vector<uint8_t> want = blockBits(tx);
  BitLog log;
  log.wanted = want.size();
  const auto got = run(log, audio(tx, GetParam().phaseDeg * M_PI / 180.0, GetParam().clock, 0.05, 1));
  EXPECT_EQ(log.syncs, 1);
  EXPECT_EQ(got, want);
  // Every bit is a clear decision, up to the DEL at the end, where the audio
  // stops in the middle of the last bit's pulse.
  for (std::size_t i = 0; i + 8 < log.reliabilities.size(); ++i) EXPECT_GT(log.reliabilities[i], 0.7f) << "bit " << i;
}

INSTANTIATE_TEST_SUITE_P(
    PhasesAndClocks, CoherentMskAudioTest,
    ::testing::Values(AudioCase{"Phase0", 0.0, 1.0}, AudioCase{"Phase45", 45.0, 1.0}, AudioCase{"Phase90", 90.0, 1.0},
                      AudioCase{"Phase180", 180.0, 1.0}, AudioCase{"Phase270", 270.0, 1.0},
                      AudioCase{"Phase333", 333.0, 1.0},
                      AudioCase{"ClockFastByAThousandth", 270.0, 1.001},
                      AudioCase{"ClockSlowByAThousandth", 90.0, 0.999}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CoherentMskDemodulator, NoiseAloneFindsNoSync) {
  BitLog log;
  std::mt19937 rng(7);
  std::normal_distribution<float> gauss(0.0f, 1.0f);
  std::vector<float> samples(25000 * 20);
  for (float& s : samples) s = gauss(rng);
  run(log, samples);
  EXPECT_EQ(log.syncs, 0);
}

TEST(CoherentMskDemodulator, LostCarrierEndsTheBlock) {
  const std::vector<uint8_t> tx = rawTransmission(std::string("2..N123A\x15H13\x02") + std::string(60, 'X'));
  std::vector<float> samples = audio(tx, 0.0, 1.0, 0.05, 2);
  std::vector<uint8_t> carrier(samples.size(), 1);
  // The carrier goes 20 bits into the block.
  const auto cut = static_cast<std::size_t>(2500 + (8.0 * TransmissionLayout().block + 20.0) * kRate / 2400.0);
  std::fill(carrier.begin() + static_cast<long>(cut), carrier.end(), 0);
  BitLog log;
  log.wanted = 100000;
  CoherentMskDemodulator d(&log);
  d.process(samples.data(), carrier.data(), samples.size());
  EXPECT_EQ(log.syncs, 1);
  EXPECT_EQ(log.losses, 1);
  EXPECT_NEAR(static_cast<double>(log.bits.size()), 20.0, 2.0);
  EXPECT_FALSE(d.tracking());
}
