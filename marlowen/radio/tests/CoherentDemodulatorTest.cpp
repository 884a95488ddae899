// The coherent chain on generated recordings: exact sentences, weak and
// off-frequency signals, five-slot frames, block boundaries and reset.
#include "AisChain.h"
#include "AisCoherentDemodulator.h"
#include "AisFrontEnd.h"
#include "AisSignalGenerator.h"
#include "DemoMessages.h"
#include "NmeaFields.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

namespace {

struct Recording {
  std::vector<uint8_t> bytes;
  std::vector<std::string> expected;  // both channels, in transmit order
};

Recording record(const std::vector<AisMessage>& messages, const AisGenConfig& config, int repeats = 1) {
  AisSignalGenerator generator(config);
  ExpectedSentences sentences;
  Recording r;
  generator.addSilence(0.05);
  for (int i = 0; i < repeats; ++i) {
    for (const auto& m : messages) {
      generator.addBurst(m.bits, m.channel);
      for (auto& s : sentences.add(m.bits, m.channel)) r.expected.push_back(s);
      generator.addSilence(0.03);
    }
  }
  generator.addSilence(0.05);
  r.bytes = generator.render();
  return r;
}

std::vector<std::string> onChannel(const std::vector<std::string>& sentences, char channel) {
  std::vector<std::string> out;
  const std::string tag = std::string(",") + channel + ",";
  for (const auto& s : sentences) {
    if (s.find(tag) != std::string::npos) out.push_back(s);
  }
  return out;
}

TEST(CoherentDemodulatorTest, DemoMessagesGiveExactlyTheExpectedSentencesOnBothChannels) {
  AisGenConfig config;
  config.snrDb = 30.0;
  config.seed = 5;
  const Recording r = record(demoMessages(), config);
  AisChain chain(AisDemodulator::kCoherent);
  chain.feed(r.bytes.data(), r.bytes.size());
  // Identifiers and checksums included: the same sentences as the standard chain writes.
  EXPECT_EQ(chain.sentences('A'), onChannel(r.expected, 'A'));
  EXPECT_EQ(chain.sentences('B'), onChannel(r.expected, 'B'));
}

struct WeakCase {
  double ebn0;
  double offsetHz;
  double minPercent;
};

class CoherentWeakSignalTest : public ::testing::TestWithParam<WeakCase> {};

// Seeds fixed beforehand; the floors sit well under the measured shares
// (docs/performance.md) so that only a real fault fails them.
TEST_P(CoherentWeakSignalTest, DecodesItsShareWithoutAWrongMessage) {
  const WeakCase c = GetParam();
  std::size_t sent = 0;
  std::size_t good = 0;
  std::size_t wrong = 0;
  for (uint64_t seed : {21u, 22u, 23u}) {
    AisGenConfig config;
    config.snrDb = c.ebn0;
    config.freqErrorHz = c.offsetHz;
    config.seed = seed;
    const Recording r = record(demoMessages(), config, 3);
    AisChain chain(AisDemodulator::kCoherent);
    chain.feed(r.bytes.data(), r.bytes.size());
    const auto wanted = aisMessageKeys(r.expected);
    auto decoded = aisMessageKeys(chain.all());
    sent += wanted.size();
    for (const auto& key : wanted) {
      const auto it = decoded.find(key);
      if (it != decoded.end()) {
        decoded.erase(it);
        ++good;
      }
    }
    wrong += decoded.size();
  }
  EXPECT_EQ(wrong, 0u);
  EXPECT_GE(100.0 * static_cast<double>(good) / static_cast<double>(sent), c.minPercent)
      << good << " of " << sent << " at " << c.ebn0 << " dB, " << c.offsetHz << " Hz";
}

INSTANTIATE_TEST_SUITE_P(Cases, CoherentWeakSignalTest,
                         ::testing::Values(WeakCase{12.0, 0.0, 80.0}, WeakCase{12.0, 2000.0, 70.0},
                                           WeakCase{12.0, -2000.0, 70.0}, WeakCase{30.0, 2500.0, 95.0},
                                           WeakCase{30.0, -2500.0, 95.0}));

// Bits of a message from its sentences' payloads (six per character, less
// the fill bits of the last).
std::vector<uint8_t> payloadBits(const std::vector<std::string>& sentences) {
  std::vector<uint8_t> bits;
  int fill = 0;
  for (const auto& s : sentences) {
    const std::vector<std::string> f = nmeaFields(s);
    for (char c : f[5]) {
      int v = c - 48;
      if (v > 40) v -= 8;
      for (int j = 5; j >= 0; --j) bits.push_back(static_cast<uint8_t>((v >> j) & 1));
    }
    fill = std::stoi(f[6]);
  }
  bits.resize(bits.size() - static_cast<std::size_t>(fill));
  return bits;
}

TEST(CoherentDemodulatorTest, FiveSlotFrameComesOutAsThreeSentencesWithItsBits) {
  // A binary broadcast of 1,008 bits: the longest message, five slots.
  const AisBits bits = binaryBroadcast(244123456, 1008 - 56, 0x5A3C96E1u);
  ASSERT_EQ(bits.size(), 1008u);
  AisGenConfig config;
  config.snrDb = 25.0;
  config.seed = 8;
  const Recording r = record({AisMessage{bits, 'B'}, AisMessage{bits, 'B'}}, config);
  AisChain chain(AisDemodulator::kCoherent);
  chain.feed(r.bytes.data(), r.bytes.size());
  const auto& got = chain.sentences('B');
  ASSERT_EQ(got.size(), 6u);
  for (int message = 0; message < 2; ++message) {
    const std::vector<std::string> three(got.begin() + 3 * message, got.begin() + 3 * message + 3);
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(three[k].rfind("!AIVDM,3," + std::to_string(k + 1) + "," + std::to_string(message) + ",B,", 0),
                0u)
          << three[k];
    }
    EXPECT_EQ(payloadBits(three), std::vector<uint8_t>(bits.begin(), bits.end()));
  }
  // The standard chain keeps dropping frames this long.
  AisChain standard;
  standard.feed(r.bytes.data(), r.bytes.size());
  EXPECT_TRUE(standard.all().empty());
}

// Feeds `bytes` as floats in pieces of the given sizes (cycled), one channel.
std::vector<std::string> feedInPieces(AisCoherentDemodulator& d, const std::vector<uint8_t>& bytes,
                                      const std::vector<std::size_t>& pieces) {
  std::vector<std::string> out;
  d.setSentenceCallback([&out](const char* s) { out.emplace_back(s); });
  std::vector<float> floats(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) floats[i] = static_cast<float>(bytes[i]) - 128.0f;
  std::size_t at = 0;
  for (std::size_t k = 0; at < floats.size(); ++k) {
    const std::size_t n = std::min(pieces[k % pieces.size()], floats.size() - at);
    d.process(floats.data() + at, n);
    at += n;
  }
  return out;
}

TEST(CoherentDemodulatorTest, BlockBoundariesAndResetDoNotChangeTheSentences) {
  AisGenConfig config;
  config.snrDb = 20.0;
  config.seed = 9;
  const Recording r = record(demoMessages(), config);
  const float increment = AisFrontEnd::phaseIncrement(161975000, 162000000, 288000);

  AisCoherentDemodulator whole('A');
  whole.setPhaseIncrement(increment);
  const auto reference = feedInPieces(whole, r.bytes, {r.bytes.size()});
  ASSERT_FALSE(reference.empty());

  // Pieces that split the groups of six samples the decimation sums.
  AisCoherentDemodulator pieces('A');
  pieces.setPhaseIncrement(increment);
  EXPECT_EQ(feedInPieces(pieces, r.bytes, {2, 8, 4096, 14, 102400}), reference);

  // After a run and a reset, the same recording gives the same sentences
  // except for the message identifier, which carries on.
  AisCoherentDemodulator again('A');
  again.setPhaseIncrement(increment);
  feedInPieces(again, r.bytes, {102400});
  again.reset();
  EXPECT_EQ(aisMessageKeys(feedInPieces(again, r.bytes, {102400})), aisMessageKeys(reference));
}

TEST(CoherentDemodulatorTest, SilenceAndFullScaleGiveNothing) {
  AisCoherentDemodulator d('A');
  d.setPhaseIncrement(AisFrontEnd::phaseIncrement(161975000, 162000000, 288000));
  std::vector<std::string> out;
  d.setSentenceCallback([&out](const char* s) { out.emplace_back(s); });
  std::vector<float> values(288000, 0.0f);
  d.process(values.data(), values.size());
  std::fill(values.begin(), values.end(), 127.0f);
  d.process(values.data(), values.size());
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(d.framesAccepted(), 0u);
}

// Full scale is a complex sine of amplitude 128 at the input; powers are
// measured after the decimating triangle (DC gain 36, white-noise power gain
// 146 = 1² + ... + 6² + ... + 1²).
double noisePowerDb(double sigma) {
  const double perComponent = sigma * sigma + 1.0 / 12.0;  // and the rounding to bytes
  return 10.0 * std::log10(2.0 * perComponent * 146.0 / (36.0 * 36.0) / (128.0 * 128.0));
}

// Channel A of a recording through one demodulator, as AisChain tunes it.
void runChannelA(AisCoherentDemodulator& demodulator, const std::vector<uint8_t>& bytes) {
  demodulator.setPhaseIncrement(AisFrontEnd::phaseIncrement(161975000, 162000000, 288000));
  std::vector<float> values(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) values[i] = static_cast<float>(bytes[i]) - 128.0f;
  demodulator.process(values.data(), values.size());
}

class MessageLevelTest : public ::testing::TestWithParam<double> {};

// Each message's level is the burst's power (plus the noise beside it)
// within 1 dB, whatever the message; the floor is the noise's.
TEST_P(MessageLevelTest, MessagesReportTheBurstsPowerAndTheFloorTheNoise) {
  AisGenConfig config;
  config.snrDb = GetParam();
  config.seed = 31;
  AisSignalGenerator generator(config);
  std::vector<AisMessage> onA;
  for (const auto& m : demoMessages()) {
    if (m.channel == 'A') onA.push_back(m);
  }
  generator.addSilence(0.3);
  for (const auto& m : onA) {
    generator.addBurst(m.bits, 'A');
    generator.addSilence(0.05);
  }
  const auto bytes = generator.render();
  const double noiseDb = noisePowerDb(generator.noiseSigma());
  const double burstDb =
      10.0 * std::log10(std::pow(10.0, noiseDb / 10.0) +
                        generator.amplitude() * generator.amplitude() / (128.0 * 128.0));

  AisCoherentDemodulator demodulator('A');
  std::vector<float> levels;
  demodulator.setSentenceCallback([&](const char*) { levels.push_back(demodulator.messageLevelDb()); });
  EXPECT_TRUE(std::isnan(demodulator.noiseFloorDb()));
  runChannelA(demodulator, bytes);
  ASSERT_GE(demodulator.framesAccepted(), onA.size());
  for (float level : levels) EXPECT_NEAR(level, burstDb, 1.0) << "amplitude " << generator.amplitude();
  EXPECT_NEAR(demodulator.noiseFloorDb(), noiseDb, 1.0);
}

// Eb/N0 20 dB: amplitude about 10 (−22 dBFS); 40 dB: amplitude 100 (−2 dBFS).
INSTANTIATE_TEST_SUITE_P(Amplitudes, MessageLevelTest, ::testing::Values(20.0, 40.0));

class NoiseFloorTest : public ::testing::TestWithParam<double> {};

TEST_P(NoiseFloorTest, FloorFollowsTheNoisePowerWithinOneDecibelAndTheGateStaysShut) {
  const double sigma = GetParam();
  AisNoiseSource noise(sigma, 17);
  std::vector<uint8_t> bytes(2 * 288000 * 2);  // two seconds
  noise.fill(bytes.data(), bytes.size());
  AisCoherentDemodulator demodulator('A');
  runChannelA(demodulator, bytes);
  EXPECT_NEAR(demodulator.noiseFloorDb(), noisePowerDb(sigma), 1.0);
  EXPECT_EQ(demodulator.framesAccepted(), 0u);
  // Noise alone keeps the energy gate shut nearly all the time (the sample
  // phases run for about 2 % of the samples, mostly at the start).
  EXPECT_LT(demodulator.bitsDetected(), bytes.size() / 2 / 6 / 20);
}

INSTANTIATE_TEST_SUITE_P(Sigmas, NoiseFloorTest, ::testing::Values(1.0, 4.0, 16.0));

}  // namespace
