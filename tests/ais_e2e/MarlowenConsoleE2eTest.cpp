// The real marlowen program on the replay stand-in, with its console in the
// way: a standard output nobody reads for 30 s must hold up neither the
// network outputs nor the radio, and the network outputs carry every
// sentence the console shows, from the first one on.
#include "AisSignalGenerator.h"
#include "DemoMessages.h"
#include "MetricsScrape.h"
#include "Subprocess.h"
#include "TempDir.h"
#include "TcpLineClient.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <thread>

namespace asio = boost::asio;
using namespace std::chrono_literals;

namespace {

// Sentences on one channel, in the order they were sent.
using PerChannel = std::map<char, std::vector<std::string>>;

std::size_t total(const PerChannel& sentences) {
  std::size_t n = 0;
  for (const auto& [channel, list] : sentences) n += list.size();
  return n;
}

// "!AIVDM,1,1,,A,...": the channel field of a sentence.
char channelField(const std::string& sentence) {
  std::size_t at = 0;
  for (int field = 0; field < 4 && at != std::string::npos; ++field) at = sentence.find(',', at + 1);
  return at == std::string::npos || at + 1 >= sentence.size() ? '?' : sentence[at + 1];
}

PerChannel byChannel(const std::vector<std::string>& sentences) {
  PerChannel out;
  for (const auto& s : sentences) out[channelField(s)].push_back(s);
  return out;
}

// The sentences of the console's log lines, without the line ending.
std::vector<std::string> consoleSentences(const std::string& out) {
  std::vector<std::string> found;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    const auto at = line.find("  INFO     !AIVDM,");
    if (at != std::string::npos) found.push_back(line.substr(at + 11));
  }
  return found;
}

// `count` single-sentence position reports, alternating between the
// channels, the first 0.1 s into the recording (the receiver's level
// settles in that time).
PerChannel writeRecording(const std::string& path, int count) {
  AisGenConfig config;
  config.snrDb = 40.0;
  config.jitterBits = 0.0;  // on the bit grid: every burst is decoded
  config.seed = 7;
  AisSignalGenerator generator(config);
  ExpectedSentences expected;
  PerChannel sentences;
  generator.addSilence(0.1);
  for (int i = 0; i < count; ++i) {
    const char channel = i % 2 ? 'B' : 'A';
    const AisBits bits = positionReport(1, 235000000 + static_cast<uint32_t>(i), 1.0 + i * 0.001, 51.0, 12.5, 90.0);
    generator.addBurst(bits, channel);
    for (auto& s : expected.add(bits, channel)) sentences[channel].push_back(s);
    generator.addSilence(0.03);
  }
  generator.addSilence(0.3);
  const auto bytes = generator.render();
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return sentences;
}

std::vector<std::string> receiveDatagrams(asio::ip::udp::socket& socket) {
  std::vector<std::string> datagrams;
  socket.non_blocking(true);
  char data[256];
  boost::system::error_code ec;
  for (std::size_t n; (n = socket.receive(asio::buffer(data), 0, ec)), !ec;) {
    std::string text(data, n);
    if (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0) text.resize(text.size() - 2);
    datagrams.push_back(text);
  }
  return datagrams;
}

class MarlowenConsoleE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(marlowen_)) << marlowen_ << " is not built";
  }

  Subprocess::Env replayEnv(const std::string& recording) const {
    return {{"LD_LIBRARY_PATH", Subprocess::buildPath("replay")},
            {"RTLSDR_REPLAY_FILE", recording},
            {"RTLSDR_REPLAY_SPEED", "1"},
            {"RTLSDR_REPLAY_GATE", gate_}};
  }
  void openGate() const { std::ofstream{gate_}; }

  TempDir work_{"marlowen-console"};
  std::string dir_ = work_.path();
  std::string gate_ = dir_ + "/gate";
  std::string marlowen_ = Subprocess::buildPath("marlowen");
};

// Standard output is a 4 KiB pipe nobody reads for 30 s and the console
// queue holds 2 KiB: the TCP client still gets every sentence while the
// console is stalled, no sample buffer is dropped, and once the reader is
// back the console shows the first sentences of each channel, in order,
// then how many lines it lost: exactly the sentences it does not show.
TEST_F(MarlowenConsoleE2eTest, StalledConsoleHoldsUpNeitherTheNetworkNorTheRadio) {
  const PerChannel expected = writeRecording(dir_ + "/stall.cu8", 160);
  Subprocess::Env env = replayEnv(dir_ + "/stall.cu8");
  env["RTLSDR_REPLAY_HOLD"] = "1";  // keeps running after the recording, until Ctrl-C
  env["KX_CONSOLE_QUEUE_BYTES"] = "2048";
  Subprocess p({marlowen_, "--net", "0", "--metrics-port", "0"}, env, "", 4096);
  const uint16_t netPort = p.waitForListeningPort("NetworkServer ", 20s);
  const uint16_t metricsPort = p.waitForListeningPort("MetricsServer ", 20s);
  ASSERT_NE(netPort, 0) << p.stdoutText() << p.stderrText();
  ASSERT_NE(metricsPort, 0) << p.stdoutText();
  TcpLineClient client(netPort);
  ASSERT_TRUE(p.waitForStdout("INFO     Connected " + client.address() + "\n", 20s)) << p.stdoutText();

  p.holdStdout();
  const auto stallEnd = std::chrono::steady_clock::now() + 30s;
  openGate();
  const auto received = client.readLines(total(expected), 25s);
  EXPECT_EQ(byChannel(received), expected) << received.size() << " of " << total(expected) << " sentences";
  const std::string scrape = scrapeMetrics(metricsPort);
  EXPECT_GT(sampleValue(scrape, "marlowen_sample_buffers_received_total"), 0) << scrape;
  EXPECT_EQ(sampleValue(scrape, "marlowen_sample_buffers_dropped_total"), 0) << scrape;
  std::this_thread::sleep_until(stallEnd);  // the stall itself: nothing is measured against it
  ASSERT_TRUE(p.running()) << p.stderrText();

  const Subprocess::ConsoleRelease end = p.releaseStdoutAndStop(
      std::regex("WARNING  Log: standard output was too slow; ([0-9]+) lines were left off the console\n"));
  ASSERT_EQ(end.error, "") << end.out;
  const std::string& out = end.out;
  const std::size_t lost = end.lost;
  const PerChannel shown = byChannel(consoleSentences(out));
  EXPECT_GT(lost, 0u);
  EXPECT_EQ(total(shown) + lost, total(expected)) << out;
  for (const auto& [channel, sentences] : shown) {
    const auto& sent = expected.at(channel);
    ASSERT_LE(sentences.size(), sent.size());
    EXPECT_EQ(sentences, std::vector<std::string>(sent.begin(), sent.begin() + static_cast<long>(sentences.size())))
        << "channel " << channel;
  }
  EXPECT_EQ(out.find("sample buffers dropped"), std::string::npos) << out;
}

// Both outputs are ready before samples flow: the UDP destination and a TCP
// client that connected before the replay delivers anything receive the
// very sentences the console shows, the first one included. A second run without the TCP client and without a
// gate: samples flow as soon as the device starts.
TEST_F(MarlowenConsoleE2eTest, NetworkOutputsCarryEverySentenceFromTheFirstOne) {
  const PerChannel expected = writeRecording(dir_ + "/start.cu8", 20);
  for (const bool gated : {true, false}) {
    SCOPED_TRACE(gated ? "TCP client connected before the samples flow" : "samples flow at once");
    asio::io_context io;
    asio::ip::udp::socket udp(io, {asio::ip::address_v4::loopback(), 0});
    const std::string destination = "127.0.0.1:" + std::to_string(udp.local_endpoint().port());
    Subprocess::Env env = replayEnv(dir_ + "/start.cu8");
    if (!gated) env.erase("RTLSDR_REPLAY_GATE");
    std::vector<std::string> argv{marlowen_, "--udp", destination};
    if (gated) argv.insert(argv.end(), {"--net", "0"});
    Subprocess p(argv, env);

    std::vector<std::string> received;
    if (gated) {
      const uint16_t netPort = p.waitForListeningPort("NetworkServer ", 20s);
      ASSERT_NE(netPort, 0) << p.stdoutText() << p.stderrText();
      TcpLineClient client(netPort);
      ASSERT_TRUE(p.waitForStdout("INFO     Connected " + client.address() + "\n", 20s)) << p.stdoutText();
      openGate();
      received = client.readLines(SIZE_MAX, 120s);  // until the program ends with the recording
    }
    ASSERT_EQ(p.waitOrKill(120s), 0) << p.stderrText();
    const PerChannel shown = byChannel(consoleSentences(p.stdoutText()));
    EXPECT_EQ(shown, expected) << p.stdoutText() << p.stderrText();
    EXPECT_EQ(byChannel(receiveDatagrams(udp)), shown);
    if (gated) {
      EXPECT_EQ(byChannel(received), shown);
    }
  }
}

}  // namespace
