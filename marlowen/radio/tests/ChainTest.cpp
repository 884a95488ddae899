// Generated recordings through both channels in-process.
#include "AisChain.h"
#include "AisSignalGenerator.h"
#include "DemoMessages.h"

#include <gtest/gtest.h>

namespace {

struct Transmission {
  std::vector<std::string> a;
  std::vector<std::string> b;
};

// Puts 0.1 s of silence at each end and 0.05 s after every burst. Expected sentences are stored
// per channel in transmit order and the rendered bytes are returned.
std::vector<uint8_t> generate(const std::vector<AisMessage>& messages, const AisGenConfig& config, Transmission& expected) {
  AisSignalGenerator generator(config);
  ExpectedSentences sentences;
  generator.addSilence(0.1);
  for (const auto& m : messages) {
    generator.addBurst(m.bits, m.channel);
    for (auto& s : sentences.add(m.bits, m.channel)) (m.channel == 'A' ? expected.a : expected.b).push_back(s);
    generator.addSilence(0.05);
  }
  generator.addSilence(0.1);
  return generator.render();
}

// A default AisChain uses the standard chain. Whole vectors are compared, so order, identifiers
// and checksums must all match.
TEST(AisChainTest, DemoMessagesDecodeExactlyOnBothChannels) {
  Transmission expected;
  AisGenConfig config;
  // Strong signal on the bit grid: every burst of this receiver's design decodes.
  config.snrDb = 40.0;
  config.jitterBits = 0.0;
  config.seed = 11;
  const auto bytes = generate(demoMessages(), config, expected);
  AisChain chain;
  chain.feed(bytes.data(), bytes.size());
  EXPECT_EQ(chain.sentences('A'), expected.a);
  EXPECT_EQ(chain.sentences('B'), expected.b);
}

}  // namespace
