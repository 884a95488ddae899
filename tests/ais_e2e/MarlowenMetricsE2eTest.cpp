// Marlowen's /metrics (--metrics-port) scraped while a generated recording
// replays: the scrapes parse with Prometheus' parser, counters only go up,
// and once the whole recording is decoded the counts equal the console's
// (the MQTT broker's output series included).
#include "AisSignalGenerator.h"
#include "DemoMessages.h"
#include "MetricsScrape.h"
#include "MosquittoBroker.h"
#include "Subprocess.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

namespace {

// "!AIVDM" sentences printed so far.
std::vector<std::string> printedSentences(const std::string& out) {
  // Collects every console line that carries an AIVDM sentence and keeps the text from "!AIVDM,"
  // onwards. The marker's "  INFO     " prefix is 11 characters long, so at + 11 is where the "!"
  // sits.
  std::vector<std::string> sentences;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    const auto at = line.find("  INFO     !AIVDM,");
    if (at != std::string::npos) sentences.push_back(line.substr(at + 11));
  }
  return sentences;
}

// The channel letter of "!AIVDM,N,K,ID,C,...".
char channelOf(const std::string& sentence) {
  // Steps past four commas. For "!AIVDM,1,1,,A,..." the fourth comma is the one closing the empty
  // ID, which leaves at on 'A'. A sentence with fewer than four commas, or one that ends right
  // after the fourth, yields 0.
  std::size_t at = 0;
  for (int commas = 0; commas < 4; ++commas) {
    at = sentence.find(',', at);
    if (at == std::string::npos) return 0;
    ++at;
  }
  return at < sentence.size() ? sentence[at] : 0;
}

// Position reports and two-sentence static data on both channels.
std::size_t writeRecording(const std::string& path) {
  // A high SNR, no jitter and a fixed seed make the recording the same on every run, so every
  // burst is expected to decode.
  AisGenConfig config;
  config.snrDb = 40.0;
  config.jitterBits = 0.0;
  config.seed = 7;
  AisSignalGenerator generator(config);
  ExpectedSentences expected;
  std::size_t sentences = 0;
  generator.addSilence(0.1);
  // Twelve bursts alternate between A (even i) and B (odd i). Every third burst (i = 0, 3, 6, 9)
  // is static voyage data, so channel A gets static data at i = 0 and i = 6. That is why the test
  // expects exactly two type 5 messages on A.
  for (int i = 0; i < 12; ++i) {
    const char channel = i % 2 ? 'B' : 'A';
    const AisBits bits = i % 3 == 0 ? staticVoyageData(244000000 + i, "PD" + std::to_string(i), "SHIP", "PORT")
                                    : positionReport(1, 211000000 + i, 4.0 + i, 52.0, 10.0, 45.0);
    generator.addBurst(bits, channel);
    // The returned total counts sentences, not bursts, because ExpectedSentences turns each burst
    // into the sentences it should print.
    sentences += expected.add(bits, channel).size();
    generator.addSilence(0.04);
  }
  generator.addSilence(0.2);
  const auto bytes = generator.render();
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                               static_cast<std::streamsize>(bytes.size()));
  return sentences;
}

// Connects the socket to the IPv4 loopback address on the given port and returns false on any
// connect failure.
bool connectTo(int fd, uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

// Builds a series key as name{labels}; for example, label("marlowen_sentences_total",
// "channel=\"A\"") gives marlowen_sentences_total{channel="A"}.
std::string label(const std::string& name, const std::string& labels) { return name + "{" + labels + "}"; }

TEST(MarlowenMetricsE2eTest, ScrapesDuringTheReplayCountWhatTheConsolePrints) {
  const TempDir dir("marlowen-metrics");
  const std::string recording = dir.file("metrics.cu8");
  const std::size_t expectedSentences = writeRecording(recording);
  const std::string marlowen = Subprocess::buildPath("marlowen");
  const std::string replayDir = Subprocess::buildPath("replay");
  // The broker is one more output to count.
  MosquittoBroker broker;
  const std::string brokerUrl = broker.url("ais");

  // A run that lost sample buffers (a busy machine) misses sentences by
  // design; it is repeated more slowly.
  std::vector<std::string> speeds{KX_E2E_REPLAY_SPEED};
  for (const char* slower : {"2", "1", "0.5"}) {
    if (std::stod(slower) < std::stod(speeds.back())) speeds.emplace_back(slower);
  }
  for (const std::string& speed : speeds) {
    const std::string gate = dir.file("gate-" + speed);
    // At the end of the recording the replay holds: the program keeps
    // running with everything decoded, so the last scrape sees it all.
    const std::vector<std::string> command{marlowen, "--metrics-port", "0", "--net", "0", "--mqtt", brokerUrl};
    Subprocess p(command,
                 {{"LD_LIBRARY_PATH", replayDir}, {"RTLSDR_REPLAY_SPEED", speed}, {"RTLSDR_REPLAY_FILE", recording},
                  {"RTLSDR_REPLAY_GATE", gate}, {"RTLSDR_REPLAY_HOLD", "1"}});
    const uint16_t metricsPort = p.waitForListeningPort("MetricsServer ", std::chrono::seconds(20));
    const uint16_t netPort = p.waitForListeningPort("NetworkServer ", std::chrono::seconds(20));
    ASSERT_NE(metricsPort, 0) << p.stdoutText() << p.stderrText();
    ASSERT_NE(netPort, 0);
    // One TCP client stays connected for the whole run, so the final scrape can require
    // marlowen_tcp_clients to be 1.
    const int client = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_TRUE(connectTo(client, netPort));
    ASSERT_TRUE(p.waitForStdout("INFO     Connected 127.0.0.1:", std::chrono::seconds(20)));

    // The first scrape is taken before the gate file exists, and only then is the gate file
    // created. The second scrape comes once a sentence is printed and the third once decoding is
    // complete. This gives checkScrapes three points in time across which counters must not go
    // down.
    std::vector<std::string> scrapes{scrapeMetrics(metricsPort)};
    std::ofstream{gate};
    ASSERT_TRUE(p.waitForStdout([](const std::string& out) { return !printedSentences(out).empty(); },
                                std::chrono::seconds(60)));
    scrapes.push_back(scrapeMetrics(metricsPort));
    // Waits until the expected count is reached or the program reports dropped sample buffers,
    // whichever comes first; only a timeout fails the test here.
    const bool complete = p.waitForStdout(
        [&](const std::string& out) {
          return printedSentences(out).size() >= expectedSentences || out.find("sample buffers dropped") != std::string::npos;
        },
        std::chrono::seconds(120));
    ASSERT_TRUE(complete) << p.stdoutText();
    const std::vector<std::string> printed = printedSentences(p.stdoutText());
    // Too few sentences means buffers were dropped. The process is stopped and the socket closed
    // before the loop moves on to the next, slower speed.
    if (printed.size() < expectedSentences) {
      p.signal(SIGTERM);
      p.waitOrKill(std::chrono::seconds(30));
      ::close(client);
      continue;  // buffers dropped: slower
    }
    // The final scrape waits for the MQTT connection, so the broker feed's client gauge can read
    // 1.
    ASSERT_TRUE(p.waitForStdout("mqtt(" + brokerUrl + ") connected", std::chrono::seconds(20)));
    scrapes.push_back(scrapeMetrics(metricsPort));
    p.signal(SIGTERM);
    EXPECT_EQ(p.waitOrKill(std::chrono::seconds(30)), 0) << p.stderrText();
    ::close(client);

    for (const std::string& scrape : scrapes) ASSERT_FALSE(scrape.empty()) << p.stdoutText();
    const PrometheusCheck check = checkScrapes(scrapes, dir.path());
    ASSERT_TRUE(check.passed) << check.errors << "\n" << scrapes.back();

    std::map<char, double> printedOnChannel;
    double firstFragments = 0;
    for (const std::string& sentence : printed) {
      ++printedOnChannel[channelOf(sentence)];
      // Characters 9 and 10 of "!AIVDM,N,K,..." hold the fragment number and its comma. Counting
      // sentences with K = 1 therefore counts messages, one per group of sentences.
      if (sentence.compare(9, 2, "1,") == 0) ++firstFragments;
    }
    EXPECT_EQ(printed.size(), expectedSentences);
    EXPECT_EQ(sampleValue(check.samples, label("marlowen_sentences_total", "channel=\"A\"")), printedOnChannel['A'])
        << check.samples;
    EXPECT_EQ(sampleValue(check.samples, label("marlowen_sentences_total", "channel=\"B\"")), printedOnChannel['B']);
    // The message totals, summed over every label set, must equal those first fragments.
    EXPECT_EQ(sumOfSamples(check.samples, "marlowen_messages_total"), firstFragments);
    EXPECT_EQ(sampleValue(check.samples, label("marlowen_messages_total", "channel=\"A\",type=\"5\"")), 2.0);
    EXPECT_EQ(sampleValue(check.samples, "marlowen_tcp_clients"), 1.0);
    const std::string feed = "feed=\"mqtt(" + brokerUrl + ")\"";
    // Every printed sentence is expected to have gone to the broker, with none dropped.
    EXPECT_EQ(sampleValue(check.samples, label("marlowen_output_records_total", feed)),
              static_cast<double>(printed.size()))
        << check.samples;
    EXPECT_EQ(sampleValue(check.samples, label("marlowen_output_records_dropped_total", feed)), 0.0);
    EXPECT_EQ(sampleValue(check.samples, label("marlowen_output_clients", feed)), 1.0);
    EXPECT_GT(sampleValue(check.samples, "marlowen_sample_buffers_received_total"), 0.0);
    // The dropped-buffer counter is held to zero only when the console never reported a drop.
    if (p.stdoutText().find("sample buffers dropped") == std::string::npos) {
      EXPECT_EQ(sampleValue(check.samples, "marlowen_sample_buffers_dropped_total"), 0.0);
    }
    // The start time must look like a wall-clock time in seconds since the epoch rather than zero.
    EXPECT_GT(sampleValue(check.samples, "process_start_time_seconds"), 1.5e9);
    // Families without a series yet still say what they are.
    EXPECT_NE(scrapes.back().find("# TYPE marlowen_noise_floor_dbfs gauge\n"), std::string::npos);
    EXPECT_NE(scrapes.back().find("# TYPE marlowen_udp_datagrams_sent_total counter\n"), std::string::npos);
    // The first speed that decodes everything ends the test; falling out of the loop means every
    // speed lost buffers.
    return;
  }
  FAIL() << "sample buffers dropped even at the slowest replay speed";
}

}  // namespace
