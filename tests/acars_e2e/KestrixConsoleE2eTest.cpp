// The real kestrix program on the replay stand-in with a standard output
// nobody reads for 30 s: the TCP feed still gets every message, no sample
// buffer is dropped, and afterwards the console says how many messages it
// left off.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "KestrixRunner.h"
#include "MetricsScrape.h"
#include "Scenario.h"
#include "Subprocess.h"
#include "TcpLineClient.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const std::vector<uint32_t> kChannels = {131525000, 131550000, 131725000, 131825000};

// `rounds` rounds of four different messages, one on each channel at once.
// Returns the texts of the messages, which are all different.
std::vector<std::string> writeRecording(const std::string& path, int rounds) {
  acarsgen::ScenarioConfig config;
  config.channelsHz = kChannels;
  config.level = {acarsgen::SignalLevel::Kind::EbN0Db, 30.0};
  config.seed = 11;
  std::vector<acarsgen::MessageSpec> specs;
  std::vector<std::string> texts;
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t c = 0; c < kChannels.size(); ++c) {
      const std::string text = "STALL TEST " + std::to_string(10 + round) + " " + std::to_string(c);
      acarsgen::MessageSpec spec;
      spec.block = acarsgen::AcarsBlock{'2', "N123AB", static_cast<char>(acarsgen::kNak), "H1", '3', "M01A",
                                        "AB1234", text};
      spec.channelsHz = {kChannels[c]};
      spec.startSeconds = 0.1 + 0.5 * round;
      specs.push_back(spec);
      texts.push_back(text);
    }
  }
  const acarsgen::Scenario scenario(config, specs);
  std::ofstream out(path, std::ios::binary);
  acarsgen::RecordingRenderer renderer = scenario.renderer();
  std::vector<uint8_t> chunk(2 * 140000);
  while (const std::size_t n = renderer.render(chunk.data(), chunk.size() / 2)) {
    out.write(reinterpret_cast<const char*>(chunk.data()), static_cast<std::streamsize>(2 * n));
  }
  return texts;
}

std::size_t count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Standard output is a 4 KiB pipe nobody reads for 30 s and the console
// queue holds 2 KiB: the sbs feed's client gets every message while the
// console is stalled, no sample buffer is dropped, and once the reader is
// back the console shows some messages, then how many it left off: exactly
// the ones it does not show.
TEST(KestrixConsoleE2eTest, StalledConsoleHoldsUpNeitherTheFeedsNorTheRadio) {
  E2eWorkDir work("kestrix-console", {{"H1", "Message to/from terminal"}});
  const std::vector<std::string> texts = writeRecording(work.file("stall.cu8"), 10);
  const std::string gate = work.file("gate");
  std::vector<std::string> argv{Subprocess::buildPath("kestrix"), "--http-port", "0", "--outServer", "sbs:0"};
  for (uint32_t hz : kChannels) argv.insert(argv.end(), {"--freq", std::to_string(hz)});
  const Subprocess::Env env = {{"LD_LIBRARY_PATH", Subprocess::buildPath("replay")},
                               {"RTLSDR_REPLAY_FILE", work.file("stall.cu8")},
                               {"RTLSDR_REPLAY_SPEED", KX_E2E_REPLAY_SPEED},
                               {"RTLSDR_REPLAY_GATE", gate},
                               {"RTLSDR_REPLAY_HOLD", "1"},
                               {"KX_CONSOLE_QUEUE_BYTES", "2048"}};
  // The datasets are read from the working directory, which the child inherits.
  const fs::path here = fs::current_path();
  fs::current_path(work.path());
  Subprocess p(argv, env, "", 4096);
  fs::current_path(here);

  const uint16_t webPort = p.waitForListeningPort("Web server ", 20s);
  const uint16_t feedPort = p.waitForListeningPort("outServer(SBS:0) ", 20s);
  ASSERT_TRUE(webPort != 0 && feedPort != 0) << p.stdoutText() << p.stderrText();
  TcpLineClient client(feedPort);
  ASSERT_TRUE(p.waitForStdout(" " + client.address() + " accepted\n", 20s)) << p.stdoutText();

  p.holdStdout();
  const auto stallEnd = std::chrono::steady_clock::now() + 30s;
  std::ofstream{gate};
  const auto lines = client.readLines(texts.size(), 25s);
  EXPECT_EQ(lines.size(), texts.size());
  for (const std::string& text : texts) {
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [&](const std::string& line) { return line.find("," + text) != std::string::npos; }),
              1)
        << text;
  }
  const std::string scrape = scrapeMetrics(webPort);
  EXPECT_GT(sampleValue(scrape, "kestrix_sample_buffers_received_total"), 0) << scrape;
  EXPECT_EQ(sampleValue(scrape, "kestrix_sample_buffers_dropped_total"), 0) << scrape;
  std::this_thread::sleep_until(stallEnd);  // the stall itself: nothing is measured against it
  ASSERT_TRUE(p.running()) << p.stderrText();

  const Subprocess::ConsoleRelease end = p.releaseStdoutAndStop(
      std::regex("WARNING  ConsoleWriter: console caught up; ([0-9]+) messages were left off the console\n"));
  ASSERT_EQ(end.error, "") << end.out;
  const std::string& out = end.out;
  const std::size_t lost = end.lost;
  const std::size_t shown = count(out, "Message content:-\r\nSTALL TEST ");
  EXPECT_GT(lost, 0u);
  EXPECT_EQ(shown + lost, texts.size()) << out;
  EXPECT_EQ(out.find("sample buffers dropped"), std::string::npos) << out;
}

}  // namespace
