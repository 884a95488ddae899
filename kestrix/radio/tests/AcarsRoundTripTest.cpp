// Generator → recording bytes → AcarsChannel → demodulator → block decoder:
// the fields that come out are exactly the fields that went in.
#include "AcarsRecordingDecoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <random>

#include "MessageFile.h"
#include "RadioTestSupport.h"
#include "Scenario.h"

using namespace acarsgen;

namespace {

const std::vector<uint32_t> kChannels = {130825000, 131125000, 131550000, 131725000};

void decodeScenario(const Scenario& scenario, AcarsRecordingDecoder& receiver) {
  RecordingRenderer renderer = scenario.renderer();
  std::vector<uint8_t> bytes(2 * 70000);
  while (const std::size_t n = renderer.render(bytes.data(), bytes.size() / 2)) receiver.feed(bytes.data(), 2 * n);
}

std::vector<MessageSpec> handMadeMessages() {
  std::vector<MessageSpec> specs(4);
  specs[0].block = AcarsBlock{'2', "N123A", static_cast<char>(kNak), "H1", '3', "M01A", "XX1234", "HELLO"};
  specs[1].block = AcarsBlock{'2', "G-EUPT", '5', "_\x7f", 'C', "", "", ""};
  specs[2].block = AcarsBlock{'E', ".......", static_cast<char>(kNak), "Q0", 'A', "", "", "TAB\tCR\rLF\n"};
  specs[3].block = AcarsBlock{'2', "D-AIMC", static_cast<char>(kNak), "10", '7', "S12B", "LH0400",
                              std::string(200, 'Z')};
  specs[3].block.etb = true;
  return specs;
}

void expectFields(const Message& m, const ScheduledMessage& sent, uint32_t channelHz) {
  const ExpectedFields f = expectedFields(sent.spec.block);
  EXPECT_EQ(m.freq, static_cast<int32_t>(channelHz));
  EXPECT_EQ(m.source, 0);
  EXPECT_EQ(m.mode, f.mode);
  EXPECT_EQ(m.addr, f.addr);
  EXPECT_EQ(m.ack, f.ack);
  EXPECT_EQ(m.label, f.label);
  EXPECT_EQ(m.blockid, f.blockid);
  EXPECT_EQ(m.msgno, f.msgno);
  EXPECT_EQ(m.flightid, f.flightid);
  EXPECT_EQ(m.text, f.text);
}

}  // namespace

class RoundTripOffsetTest : public ::testing::TestWithParam<double> {};

TEST_P(RoundTripOffsetTest, EveryMessageOnItsOwnChannelWithExactFields) {
  ScenarioConfig config;
  config.channelsHz = kChannels;
  config.level = {SignalLevel::Kind::EbN0Db, 30.0};
  config.carrierOffsetHz = GetParam();
  config.gapSeconds = 0.15;
  config.seed = 21;
  std::vector<MessageSpec> specs = handMadeMessages();
  std::mt19937_64 rng(4);
  const auto random = randomMessages(12, rng);
  specs.insert(specs.end(), random.begin(), random.end());
  const Scenario scenario(config, specs);

  CollectingSink sink;
  AcarsRecordingDecoder receiver(kChannels, &sink);
  ASSERT_EQ(receiver.centreHz(), scenario.centreHz());
  const auto before = std::chrono::system_clock::now();
  decodeScenario(scenario, receiver);
  const auto after = std::chrono::system_clock::now();

  const auto received = sink.received();
  ASSERT_EQ(received.size(), scenario.messages().size());
  for (std::size_t i = 0; i < received.size(); ++i) {
    SCOPED_TRACE("message " + std::to_string(i));
    expectFields(received[i].message, scenario.messages()[i], scenario.messages()[i].channelsHz[0]);
    const auto seconds = [](auto t) {
      return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
    };
    EXPECT_GE(received[i].time, seconds(before));
    EXPECT_LE(received[i].time, seconds(after));
  }
}

INSTANTIATE_TEST_SUITE_P(CarrierOffsets, RoundTripOffsetTest, ::testing::Values(0.0, 2500.0, -2500.0),
                         [](const auto& info) { return "Offset" + std::to_string(info.index); });

TEST(RoundTrip, SameMessageOnTwoChannelsAtOnceIsDecodedOnBoth) {
  ScenarioConfig config;
  config.channelsHz = {131525000, 131725000};
  config.level = {SignalLevel::Kind::EbN0Db, 30.0};
  std::vector<MessageSpec> specs = handMadeMessages();
  for (MessageSpec& s : specs) s.channelsHz = config.channelsHz;
  const Scenario scenario(config, specs);
  CollectingSink sink;
  AcarsRecordingDecoder receiver(config.channelsHz, &sink);
  decodeScenario(scenario, receiver);
  const auto received = sink.received();
  ASSERT_EQ(received.size(), 2 * specs.size());
  for (std::size_t i = 0; i < specs.size(); ++i) {
    // Both copies end at the same sample; the lower channel is processed first.
    expectFields(received[2 * i].message, scenario.messages()[i], 131525000);
    expectFields(received[2 * i + 1].message, scenario.messages()[i], 131725000);
  }
}

// Hostile recordings: nothing may come out of them, and a clean transmission
// right after must still be decoded on every channel.
struct HostileCase {
  const char* name;
  uint8_t (*byte)(std::mt19937&);
};

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

class HostileInputTest : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileInputTest, NoMessageAndChainStillWorks) {
  CollectingSink sink;
  AcarsRecordingDecoder receiver(kChannels, &sink);
  std::mt19937 rng(5);
  std::vector<uint8_t> chunk(2 * 140000);
  for (int second = 0; second < 8; ++second) {
    for (uint8_t& b : chunk) b = GetParam().byte(rng);
    receiver.feed(chunk.data(), chunk.size());
  }
  EXPECT_EQ(sink.size(), 0u);

  ScenarioConfig config;
  config.channelsHz = kChannels;
  config.level = {SignalLevel::Kind::EbN0Db, 30.0};
  std::vector<MessageSpec> specs = handMadeMessages();
  specs.resize(1);
  specs[0].channelsHz = kChannels;
  decodeScenario(Scenario(config, specs), receiver);
  EXPECT_EQ(sink.size(), kChannels.size());
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, HostileInputTest,
    ::testing::Values(HostileCase{"ExactZeros", [](std::mt19937&) { return uint8_t{128}; }},
                      HostileCase{"AllBytesZero", [](std::mt19937&) { return uint8_t{0}; }},
                      HostileCase{"FullScaleClipping",
                                  [](std::mt19937& r) { return static_cast<uint8_t>(r() & 1 ? 255 : 0); }},
                      HostileCase{"UniformNoise", [](std::mt19937& r) { return static_cast<uint8_t>(r()); }},
                      HostileCase{"GaussianNoise",
                                  [](std::mt19937& r) {
                                    std::normal_distribution<float> n(128.0f, 5.0f);
                                    return static_cast<uint8_t>(std::clamp(std::lround(n(r)), 0L, 255L));
                                  }}),
    [](const auto& info) { return info.param.name; });

TEST(RoundTrip, OddSizedFeedsGiveTheSameMessages) {
  ScenarioConfig config;
  config.channelsHz = {131550000};
  const Scenario scenario(config, handMadeMessages());
  std::vector<uint8_t> all;
  RecordingRenderer renderer = scenario.renderer();
  std::vector<uint8_t> chunk(2 * 70000);
  while (const std::size_t n = renderer.render(chunk.data(), chunk.size() / 2)) {
    all.insert(all.end(), chunk.begin(), chunk.begin() + static_cast<long>(2 * n));
  }
  CollectingSink whole, pieces;
  AcarsRecordingDecoder a(config.channelsHz, &whole), b(config.channelsHz, &pieces);
  a.feed(all.data(), all.size());
  std::mt19937 rng(9);
  for (std::size_t at = 0; at < all.size();) {
    const std::size_t n = std::min<std::size_t>(all.size() - at, 1 + rng() % 300001);
    b.feed(all.data() + at, n);
    at += n;
  }
  ASSERT_EQ(whole.size(), 4u);
  ASSERT_EQ(pieces.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(whole.received()[i].message.text, pieces.received()[i].message.text);
  EXPECT_EQ(a.decoder(0).bitCount(), b.decoder(0).bitCount());
}
