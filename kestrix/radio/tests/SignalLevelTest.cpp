// Level, last-block flag and channel status of decoded blocks, on both
// receive paths: generator → recording bytes → channel → decoder.
#include <gtest/gtest.h>

#include <cmath>

#include "AcarsDecoderStatus.h"
#include "AcarsRecordingDecoder.h"
#include "RadioTestSupport.h"
#include "Scenario.h"

using namespace acarsgen;

namespace {

// The carrier amplitude is in ADC units against 128 full scale, so the bare carrier sits at
// 20·log10(30/128) ≈ −12.6 dB.
constexpr double kAmplitude = 30.0;  // carrier, ADC units of 128 full scale
// The second message is sent 10 dB below the others.
constexpr double kQuieterDb = -10.0;

// The same test runs once for each receive path.
class BlockLevel : public ::testing::TestWithParam<AcarsDemodulator> {};

}  // namespace

TEST_P(BlockLevel, BlocksCarryTheirLevelTheirLastBlockFlagAndTheChannelCountsThem) {
  ScenarioConfig config;
  config.channelsHz = {131550000, 131725000};
  config.level = {SignalLevel::Kind::Amplitude, kAmplitude};
  config.gapSeconds = 0.3;
  config.leadSeconds = 1.0;  // the noise floor settles first
  config.seed = 8;
  // The second block sets etb, so it is the only one expected with lastBlock false. The third has
  // an empty message number, flight and text. The fourth carries a 200-character text.
  std::vector<MessageSpec> specs(4);
  specs[0].block = AcarsBlock{'2', "N123A", static_cast<char>(kNak), "H1", '3', "M01A", "XX1234", "LOUD"};
  specs[1].block = AcarsBlock{'2', "N123A", static_cast<char>(kNak), "H1", '4', "M02A", "XX1234", "QUIET"};
  specs[1].levelDb = kQuieterDb;
  specs[1].block.etb = true;
  specs[2].block = AcarsBlock{'2', "G-EUPT", '5', "_\x7f", 'C', "", "", ""};
  specs[3].block = AcarsBlock{'2', "D-AIMC", static_cast<char>(kNak), "10", '7', "S12B", "LH0400",
                              std::string(200, 'Z')};
  // Every message goes out on 131725000 only, so the other channel hears noise alone.
  for (MessageSpec& s : specs) s.channelsHz = {131725000};
  const Scenario scenario(config, specs);

  CollectingSink sink;
  AcarsRecordingDecoder receiver(config.channelsHz, &sink, 0, GetParam());
  RecordingRenderer renderer = scenario.renderer();
  // Render fills up to 70000 sample pairs and returns the pair count, so the decoder is given 2n
  // bytes.
  std::vector<uint8_t> bytes(2 * 70000);
  while (const std::size_t n = renderer.render(bytes.data(), bytes.size() / 2)) receiver.feed(bytes.data(), 2 * n);

  const auto received = sink.received();
  ASSERT_EQ(received.size(), specs.size());
  // An AM carrier of depth 0.9 carries 1.5 dB more power than the bare one.
  const double carrierDb = 20.0 * std::log10(kAmplitude / 128.0);
  for (std::size_t i = 0; i < received.size(); ++i) {
    SCOPED_TRACE("message " + std::to_string(i));
    const Message& m = received[i].message;
    ASSERT_TRUE(m.levelDb.has_value());
    // For the loud message the expected level is −12.6 + 0 + 1.5 ≈ −11.1 dB, and for the quiet one
    // it is about −21.1 dB, each within 1.5 dB.
    const double expected = carrierDb + specs[i].levelDb + 1.5;
    EXPECT_NEAR(*m.levelDb, expected, 1.5);
    EXPECT_EQ(m.lastBlock, !specs[i].block.etb);
  }
  // The levels are compared with each other, so a shared offset cancels and only the 10 dB step is
  // checked, to within 1 dB.
  EXPECT_NEAR(*received[0].message.levelDb - *received[1].message.levelDb, -kQuieterDb, 1.0);

  // Channel 1 is expected to be the busy 131725000 channel, which the frequency check below
  // confirms.
  const auto* busy = dynamic_cast<const AcarsDecoderStatus*>(receiver.channels()[1]->decoder());
  const auto* idle = dynamic_cast<const AcarsDecoderStatus*>(receiver.channels()[0]->decoder());
  ASSERT_NE(busy, nullptr);
  ASSERT_NE(idle, nullptr);
  EXPECT_EQ(busy->frequency(), 131725000u);
  EXPECT_EQ(busy->deliveredBlocks(), specs.size());
  EXPECT_EQ(busy->failedBlockChecks(), 0u);
  EXPECT_EQ(idle->deliveredBlocks(), 0u);
  // Both channels hear the same noise; the floor stays well below the blocks.
  ASSERT_TRUE(busy->noiseFloorDb().has_value());
  ASSERT_TRUE(idle->noiseFloorDb().has_value());
  EXPECT_NEAR(*busy->noiseFloorDb(), *idle->noiseFloorDb(), 2.0);
  // The busy channel's floor must stay at least 10 dB under even the quiet block.
  EXPECT_LT(*busy->noiseFloorDb(), *received[1].message.levelDb - 10.0);
}

INSTANTIATE_TEST_SUITE_P(BothPaths, BlockLevel,
                         ::testing::Values(AcarsDemodulator::Standard, AcarsDemodulator::Coherent),
                         [](const auto& info) { return std::string(acarsDemodulatorName(info.param)); });
