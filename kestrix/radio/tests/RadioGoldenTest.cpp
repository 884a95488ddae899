// Golden values: the exact output of the channelizer, demodulator and block
// decoder for one fixed recording. Any change of arithmetic (operation order,
// float/double, vectorisation that reorders sums) shows up here, also where
// the round trip still decodes. The recording comes from the generator with a
// fixed seed; its own hash is pinned first, so a failure says whether the
// input or the receiver changed.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "AcarsBlockDecoder.h"
#include "AcarsChannel.h"
#include "MskDemodulator.h"
#include "MessageFile.h"
#include "Scenario.h"

using namespace acarsgen;

namespace {

struct Fnv1a {
  uint64_t value = 0xcbf29ce484222325ull;
  void add(const void* data, std::size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    for (std::size_t i = 0; i < size; ++i) value = (value ^ p[i]) * 0x100000001b3ull;
  }
  template <class T>
  void add(const T& v) {
    add(&v, sizeof v);
  }
};

// Hashes every envelope sample, every bit (with its sample index) and every
// decoded text.
class TapDecoder : public SdrDecoder {
 public:
  void consume(const float* samples, unsigned count) override {
    for (unsigned i = 0; i < count; ++i, ++sampleIndex) {
      envelope.add(samples[i]);
      if (!demodulator_.step(samples[i], blocks_.shiftRegister())) continue;
      ++bitCount;
      bits.add(sampleIndex);
      bits.add(blocks_.shiftRegister());
      if (blocks_.onBit()) {
        ++messages;
        texts.add(blocks_.message().text.data(), blocks_.message().text.size());
      }
    }
  }
  Fnv1a envelope, bits, texts;
  uint64_t sampleIndex = 0;
  uint64_t bitCount = 0;
  int messages = 0;

 private:
  MskDemodulator demodulator_;
  AcarsBlockDecoder blocks_{&demodulator_};
};

}  // namespace

TEST(RadioGolden, FixedRecordingGivesPinnedOutputs) {
  ScenarioConfig config;
  config.channelsHz = {131525000, 131550000, 131725000};
  config.level = {SignalLevel::Kind::EbN0Db, 14.0};  // weak enough for bit errors
  config.carrierOffsetHz = 1234.0;
  config.gapSeconds = 0.05;
  config.seed = 77;
  std::mt19937_64 rng(78);
  const Scenario scenario(config, randomMessages(12, rng));

  std::vector<std::unique_ptr<AcarsChannel>> channels;
  std::vector<TapDecoder*> taps;
  for (uint32_t hz : config.channelsHz) {
    auto tap = std::make_unique<TapDecoder>();
    taps.push_back(tap.get());
    channels.push_back(std::make_unique<AcarsChannel>(hz, std::move(tap)));
    channels.back()->tune(scenario.centreHz(), 1400000);
  }
  Fnv1a input;
  RecordingRenderer renderer = scenario.renderer();
  std::vector<uint8_t> bytes(102400);
  std::vector<float> samples(102400);
  while (const std::size_t n = renderer.render(bytes.data(), bytes.size() / 2)) {
    input.add(bytes.data(), 2 * n);
    for (std::size_t i = 0; i < 2 * n; ++i) samples[i] = static_cast<float>(bytes[i]) - 128.0f;
    for (auto& c : channels) c->processSamples(samples.data(), 2 * n);
  }

  ASSERT_EQ(input.value, 9265733356964547787ull) << "the generator's recording changed; re-pin only if that was intended";
  struct Pinned {
    uint64_t envelope, bits, bitCount, texts;
    int messages;
  };
  const Pinned pinned[] = {
      {0x0cbbd3e8c9a32a0bull, 0x205b05203f5b06e4ull, 8848, 0x8ee0f24eeed8602dull, 3},
      {0x0f31761ed1a569ccull, 0xfe3b985ff2faa5d4ull, 8848, 0xac84be74f3f713e9ull, 3},
      {0x8d3c984318b3bd33ull, 0x6bcda3216f56bdf9ull, 8847, 0x70f40b4183da598cull, 3},
  };
  for (std::size_t c = 0; c < taps.size(); ++c) {
    SCOPED_TRACE("channel " + std::to_string(config.channelsHz[c]));
    const TapDecoder& t = *taps[c];
    EXPECT_EQ(t.envelope.value, pinned[c].envelope) << "channelizer output changed";
    EXPECT_EQ(t.bits.value, pinned[c].bits) << "demodulator output changed";
    EXPECT_EQ(t.bitCount, pinned[c].bitCount);
    EXPECT_EQ(t.texts.value, pinned[c].texts) << "block decoder output changed";
    EXPECT_EQ(t.messages, pinned[c].messages);
    if (::testing::Test::HasFailure()) {
      std::printf("now: {0x%016llxull, 0x%016llxull, %llu, 0x%016llxull, %d},\n",
                  static_cast<unsigned long long>(t.envelope.value), static_cast<unsigned long long>(t.bits.value),
                  static_cast<unsigned long long>(t.bitCount), static_cast<unsigned long long>(t.texts.value),
                  t.messages);
    }
  }
}
