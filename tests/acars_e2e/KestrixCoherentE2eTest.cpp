// kestrix with the coherent demodulator on recordings of the independent
// synthesizer of the shared tools, read with --input-file: the audio phase that defeats envelope detection (180°) and a
// weak level (Eb/N0 10 dB) at the audio phase real transmitters show (270°).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "ConsoleTextParser.h"
#include "ExpectedMessages.h"
#include "KestrixRunner.h"
#include "MessageFile.h"
#include "Subprocess.h"

namespace fs = std::filesystem;

namespace {


// A message as the console shows it, from the synthesizer's expected list.
struct Sent {
  std::string freqMhz, addr, label, msgno, flightid, text;
  char mode, blockid;
  bool matches(const PrintedMessage& p) const {
    return p.freqMhz == freqMhz && p.mode == mode && p.addr == addr && p.label == label && p.blockid == blockid &&
           p.msgno == msgno && p.flightid == flightid && p.text == text;
  }
};

std::vector<Sent> readExpected(const std::string& path) {
  std::vector<Sent> sent;
  for (const ExpectedMessage& e : readExpectedMessages(path)) {
    char mhz[32];
    std::snprintf(mhz, sizeof mhz, "%.3f", e.freqHz / 1e6);
    sent.push_back({mhz, e.addr, e.label, e.msgno, e.flightid, e.shownText(), e.mode, e.blockid});
  }
  return sent;
}

struct SynthCase {
  const char* name;
  const char* synthOptions;  // besides --input, --seed and --output
  std::vector<uint32_t> channelsHz;
  double seconds;
  double minimumPercent;  // over all seeds together
};

void PrintTo(const SynthCase& c, std::ostream* os) { *os << c.name; }

class KestrixCoherentTest : public ::testing::TestWithParam<SynthCase> {};

}  // namespace

// Four seeds fixed before any result was seen; the threshold applies to all of
// them together, and no seed may print a message that was never sent.
TEST_P(KestrixCoherentTest, SharedSynthesizerRecordings) {
  const fs::path shared = fs::path(Subprocess::sourcePath("..")) / "shared";
  const std::string synth = KX_E2E_ACARS_SYNTH;
  if (!fs::exists(shared / "tools" / "acars")) GTEST_SKIP() << "no shared tools at " << shared;
  ASSERT_TRUE(!synth.empty() && fs::exists(synth)) << "acars_synth was not built";
  const SynthCase& c = GetParam();
  std::size_t sentTotal = 0;
  std::size_t printedTotal = 0;
  for (const char* seed : {"41", "42", "43", "44"}) {
    SCOPED_TRACE(std::string("seed ") + seed);
    E2eWorkDir work("kestrix-coherent-e2e", {{"H1", "Message to/from terminal"}});
    const std::string recording = work.file("synth.cu8");
    const std::string command = synth + " --input " +
                                (shared / "tools" / "acars" / "sample_messages.tsv").string() + " " +
                                c.synthOptions + " --seed " + seed + " --output " + recording + " 2>" +
                                work.file("synth.err");
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const std::vector<Sent> sent = readExpected(work.file("synth.expected.tsv"));
    ASSERT_GE(sent.size(), 50u);

    const KestrixRun run = runKestrix(work, {recording, c.channelsHz, "coherent", {}, c.seconds});
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<bool> used(sent.size(), false);
    std::size_t printed = 0;
    std::vector<PrintedMessage> unsent;
    for (const PrintedMessage& p : parseConsoleText(run.out)) {
      bool found = false;
      for (std::size_t i = 0; i < sent.size() && !found; ++i) {
        if (!used[i] && sent[i].matches(p)) used[i] = found = true;
      }
      if (found) ++printed;
      else unsent.push_back(p);
    }
    for (const PrintedMessage& p : unsent) {
      ADD_FAILURE() << "printed but never sent: " << p.freqMhz << " [" << p.addr << "] " << p.label << " "
                    << acarsgen::escape(p.text);
    }
    std::printf("%s, seed %s: %zu of %zu blocks printed\n", c.name, seed, printed, sent.size());
    sentTotal += sent.size();
    printedTotal += printed;
  }
  const double rate = 100.0 * static_cast<double>(printedTotal) / static_cast<double>(sentTotal);
  std::printf("%s: %zu of %zu blocks printed (%.1f %%)\n", c.name, printedTotal, sentTotal, rate);
  EXPECT_GE(rate, c.minimumPercent);
}

// Targets: 98 % at every audio phase from Eb/N0 12 dB, 90 % at 9 dB.
INSTANTIATE_TEST_SUITE_P(
    Recordings, KestrixCoherentTest,
    ::testing::Values(SynthCase{"AudioPhase180ThreeChannels",
                                "--freq 131.525,131.550,131.725 --duration 30 --ebn0 20 --audio-phase 180 "
                                "--exclusive 30",
                                {131525000, 131550000, 131725000}, 30.0, 97.0},
                      SynthCase{"EbN0TenDecibelsPhase270",
                                "--freq 131.550 --ebn0 10 --audio-phase 270 --gap 0.2",
                                {131550000}, 30.0, 95.0}),
    [](const auto& info) { return std::string(info.param.name); });
