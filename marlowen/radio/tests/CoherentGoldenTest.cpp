// Golden output of the coherent chain: every sentence in order, with the
// level written beside it, and each channel's counters at the end, for fixed
// recordings of our own generator and of the shared synthesizer. Any change
// of arithmetic or of a decision shows up here, also where the messages
// still decode. Each recording's own hash is pinned first, so a failure says
// whether the input or the receiver changed.
//
// KX_UPDATE_GOLDEN=1 rewrites the files in tests/golden (only after a change
// that is meant to alter the output; say why in the commit).
#include "AisCoherentDemodulator.h"
#include "AisFrontEnd.h"
#include "AisSignalGenerator.h"
#include "DemoMessages.h"
#include "Subprocess.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// FNV-1a, 64 bits.
uint64_t hashOf(const std::vector<uint8_t>& bytes) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (uint8_t b : bytes) h = (h ^ b) * 0x100000001b3ull;
  return h;
}

// Exact text of a float: nine significant digits name every value.
std::string exact(float v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", static_cast<double>(v));
  return text;
}

// Both channels as the device runs them (8-bit I/Q to floats, b − 128, in
// 102,400-value buffers, channel A then B per buffer), written as the golden
// text: recording, sentences with their channel's level, counters.
std::string runChain(const std::vector<uint8_t>& bytes) {
  std::ostringstream out;
  out << "recording " << bytes.size() << " bytes, fnv1a " << std::hex << hashOf(bytes) << std::dec << "\n";
  AisCoherentDemodulator a('A');
  AisCoherentDemodulator b('B');
  for (AisCoherentDemodulator* d : {&a, &b}) {
    d->setPhaseIncrement(
        AisFrontEnd::phaseIncrement(d->channel() == 'A' ? 161975000 : 162025000, 162000000, 288000));
    d->setSentenceCallback([&out, d](const char* sentence) {
      out << exact(d->messageLevelDb()) << " " << sentence << "\n";
    });
  }
  std::vector<float> floats(102400);
  for (std::size_t at = 0; at < bytes.size(); at += floats.size()) {
    const std::size_t n = std::min(floats.size(), bytes.size() - at);
    for (std::size_t i = 0; i < n; ++i) floats[i] = static_cast<float>(bytes[at + i]) - 128.0f;
    a.process(floats.data(), n);
    b.process(floats.data(), n);
  }
  for (const AisCoherentDemodulator* d : {&a, &b}) {
    out << "channel " << d->channel() << ": accepted " << d->framesAccepted() << ", repaired "
        << d->framesRepaired() << ", lost " << d->framesLost() << ", bits detected " << d->bitsDetected()
        << ", message id " << d->messageId() << ", noise floor " << exact(d->noiseFloorDb()) << " dB\n";
  }
  return out.str();
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Compares with tests/golden/<name>.txt (or rewrites it).
void expectGolden(const std::string& name, const std::string& actual) {
  const fs::path file = fs::path(KX_AIS_GOLDEN_DIR) / (name + ".txt");
  if (const char* update = std::getenv("KX_UPDATE_GOLDEN"); update && std::string(update) == "1") {
    std::ofstream(file) << actual;
    return;
  }
  ASSERT_TRUE(fs::exists(file)) << file << " is missing (KX_UPDATE_GOLDEN=1 writes it)";
  const auto want = linesOf(Subprocess::readFile(file.string()));
  const auto got = linesOf(actual);
  ASSERT_FALSE(want.empty());
  ASSERT_EQ(got.front(), want.front()) << "the recording itself changed, not the receiver";
  for (std::size_t i = 0; i < std::min(want.size(), got.size()); ++i) {
    ASSERT_EQ(got[i], want[i]) << "first difference at line " << i + 1 << " of " << file;
  }
  EXPECT_EQ(got.size(), want.size()) << file;
}

// Our generator's conditions.
struct GeneratorCase {
  const char* name;
  double ebn0;
  double offsetHz;
  uint64_t seed;
  int repeats;
};

std::vector<uint8_t> demoRecording(const GeneratorCase& c) {
  AisGenConfig config;
  config.snrDb = c.ebn0;
  config.freqErrorHz = c.offsetHz;
  config.seed = c.seed;
  AisSignalGenerator generator(config);
  generator.addSilence(0.05);
  for (int i = 0; i < c.repeats; ++i) {
    for (const auto& m : demoMessages()) {
      generator.addBurst(m.bits, m.channel);
      generator.addSilence(0.03);
    }
  }
  generator.addSilence(0.05);
  return generator.render();
}

class CoherentGoldenGeneratorTest : public ::testing::TestWithParam<GeneratorCase> {};

TEST_P(CoherentGoldenGeneratorTest, OutputIsThePinnedOne) {
  const GeneratorCase c = GetParam();
  expectGolden(c.name, runChain(demoRecording(c)));
}

INSTANTIATE_TEST_SUITE_P(
    Recordings, CoherentGoldenGeneratorTest,
    ::testing::Values(GeneratorCase{"gen-clean", 30.0, 0.0, 5, 2}, GeneratorCase{"gen-weak", 11.0, 0.0, 21, 3},
                      GeneratorCase{"gen-weak-offset-up", 12.0, 2000.0, 22, 3},
                      GeneratorCase{"gen-weak-offset-down", 13.0, -2500.0, 23, 3},
                      GeneratorCase{"gen-very-weak", 9.0, -800.0, 25, 3},
                      GeneratorCase{"gen-far-offset", 30.0, 3500.0, 24, 1}),
    [](const ::testing::TestParamInfo<GeneratorCase>& info) {
      std::string name = info.param.name;
      std::replace(name.begin(), name.end(), '-', '_');
      return name;
    });

// Five-slot frames, and two bursts on top of each other: a second
// recording (a weaker copy of other messages, 9 dB down and without noise of
// its own) is added to the first, offset so that the bursts overlap.
TEST(CoherentGoldenTest, LongFramesAndCollisionsGiveThePinnedOutput) {
  AisGenConfig strongConfig;
  strongConfig.snrDb = 22.0;
  strongConfig.seed = 41;
  AisSignalGenerator strong(strongConfig);
  AisGenConfig weakConfig;
  weakConfig.snrDb.reset();
  weakConfig.seed = 42;
  AisSignalGenerator weak(weakConfig);
  const AisBits longest = binaryBroadcast(244123456, 1008 - 56, 0x5A3C96E1u);
  const auto demo = demoMessages();
  strong.addSilence(0.05);
  weak.addSilence(0.062);
  for (std::size_t i = 0; i < demo.size(); ++i) {
    strong.addBurst(i % 3 == 0 ? longest : demo[i].bits, demo[i].channel);
    strong.addSilence(0.04);
    weak.addBurst(demo[demo.size() - 1 - i].bits, demo[i].channel);
    weak.addSilence(0.04 + 0.012 * static_cast<double>(i % 4));
  }
  strong.addSilence(0.3);
  std::vector<uint8_t> bytes = strong.render();
  const std::vector<uint8_t> second = weak.render();
  const double scale = std::pow(10.0, -9.0 / 20.0) * strong.amplitude() / weak.amplitude();
  for (std::size_t i = 0; i < std::min(bytes.size(), second.size()); ++i) {
    const double v = (bytes[i] - 128.0) + scale * (second[i] - 128.0);
    bytes[i] = static_cast<uint8_t>(std::clamp(std::floor(v + 128.5), 0.0, 255.0));
  }
  expectGolden("gen-long-and-collisions", runChain(bytes));
}

// Noise alone: the counters (the gate's running time, the floor) and no sentence.
TEST(CoherentGoldenTest, NoiseAloneGivesThePinnedCounters) {
  AisNoiseSource noise(4.0, 99);
  std::vector<uint8_t> bytes(3 * 576000);
  noise.fill(bytes.data(), bytes.size());
  expectGolden("gen-noise", runChain(bytes));
}

// The shared synthesizer's recordings of its sample messages, made at test
// time from fixed seeds.
struct SynthCase {
  const char* name;
  std::vector<std::string> options;
};

class CoherentGoldenSynthTest : public ::testing::TestWithParam<SynthCase> {};

TEST_P(CoherentGoldenSynthTest, OutputIsThePinnedOne) {
  const fs::path shared = fs::path(Subprocess::sourcePath("..")) / "shared" / "tools" / "ais";
  const std::string synth = KX_AIS_SYNTH;
  if (!fs::exists(shared / "sample_sentences.nmea") || synth.empty()) {
    GTEST_SKIP() << "the shared AIS synthesizer is not available (" << shared.string() << ")";
  }
  ASSERT_TRUE(fs::exists(synth)) << "ais_synth was not built: " << synth;
  const SynthCase c = GetParam();
  const TempDir dir("ais-golden");
  const std::string recording = dir.file("recording.cu8");
  std::vector<std::string> argv = {synth, "-i", (shared / "sample_sentences.nmea").string(), "-o", recording};
  argv.insert(argv.end(), c.options.begin(), c.options.end());
  const Subprocess::Result made = Subprocess::run(argv, {}, std::chrono::seconds(120));
  ASSERT_EQ(made.code, 0) << made.err;
  const std::string text = Subprocess::readFile(recording);
  expectGolden(c.name, runChain(std::vector<uint8_t>(text.begin(), text.end())));
}

INSTANTIATE_TEST_SUITE_P(
    Recordings, CoherentGoldenSynthTest,
    ::testing::Values(SynthCase{"synth-default", {"--seed", "101", "--gap", "40"}},
                      SynthCase{"synth-weak-offsets",
                                {"--seed", "7", "--snr", "13", "--freq-error", "1500", "--freq-spread", "800",
                                 "--gap", "40"}},
                      SynthCase{"synth-collisions-fading",
                                {"--seed", "11", "--snr", "20", "--collide", "0.5,6", "--fading", "rician:6",
                                 "--doppler", "50", "--gap", "40"}},
                      SynthCase{"synth-ppm-deviation",
                                {"--seed", "12", "--snr", "16", "--ppm", "-12", "--mod-index", "0.44", "--gap",
                                 "40"}}),
    [](const ::testing::TestParamInfo<SynthCase>& info) {
      std::string name = info.param.name;
      std::replace(name.begin(), name.end(), '-', '_');
      return name;
    });

}  // namespace
