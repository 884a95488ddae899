// Kestrix's /metrics on the web port, scraped while a generated recording
// replays on three channels, with a network input and an output client: the
// scrapes parse with Prometheus' parser, counters only go up, and once all is
// decoded the counts equal what the console and the output client saw.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <map>
#include <random>

#include "ConsoleTextParser.h"
#include "KestrixRunner.h"
#include "MessageFile.h"
#include "MetricsScrape.h"
#include "Scenario.h"
#include "Subprocess.h"

using namespace acarsgen;
using namespace std::chrono_literals;

namespace {

// Opens a TCP connection to a loopback port. On failure it closes the socket and returns -1.
int connectTo(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Reads from `fd` until `lines` line feeds have arrived (or the peer closes).
std::size_t readLines(int fd, std::size_t lines) {
  // Every line feed in a received chunk is counted, so the result can exceed `lines` if more lines
  // arrive in the same chunk. It falls short if the peer closes first or recv fails.
  std::size_t seen = 0;
  char buffer[4096];
  while (seen < lines) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) seen += buffer[i] == '\n';
  }
  return seen;
}

// Any negative result from sampleValue is read as 0. This lets the downlink and uplink sums below
// add nothing for that sample.
double valueOr0(const std::string& samples, const std::string& sample) {
  const double value = sampleValue(samples, sample);
  return value < 0 ? 0 : value;
}

// Counts only the messages whose source is "AIR", so the record injected from the network is left
// out.
std::size_t printedFromAir(const std::string& out) {
  std::size_t count = 0;
  for (const PrintedMessage& m : parseConsoleText(out)) count += m.source == "AIR";
  return count;
}

TEST(KestrixMetricsE2eTest, ScrapesDuringTheReplayCountWhatTheConsoleAndTheFeedsSaw) {
  E2eWorkDir work("kestrix-metrics", {{"H1", "Message to/from terminal"}});
  ScenarioConfig config;
  config.channelsHz = {131125000, 131550000, 131725000};
  config.level = {SignalLevel::Kind::EbN0Db, 30.0};
  config.gapSeconds = 0.3;
  config.tailSeconds = 0.5;
  config.seed = 31;
  std::mt19937_64 rng(32);
  const Scenario scenario(config, randomMessages(12, rng));
  const std::string recording = work.file("metrics.cu8");
  writeRecording(scenario, recording);
  const std::size_t radioMessages = scenario.messages().size();

  // Speeds are tried from fastest to slowest. "1" and "0.5" are appended only if they are slower
  // than the last entry. With a build speed of "2" the list is {2, 1, 0.5}; with "0.5" it stays
  // {0.5}.
  std::vector<std::string> speeds{KX_E2E_REPLAY_SPEED};
  for (const char* slower : {"1", "0.5"}) {
    if (std::stod(slower) < std::stod(speeds.back())) speeds.emplace_back(slower);
  }
  for (const std::string& speed : speeds) {
    std::vector<std::string> argv{Subprocess::buildPath("kestrix"), "--http-port", "0", "--inServer", "sbs:0",
                                  "--outServer", "sbs:0"};
    for (uint32_t hz : config.channelsHz) argv.insert(argv.end(), {"--freq", std::to_string(hz)});
    // Each speed gets its own gate file. The test creates it only after the first scrape.
    const std::string gate = work.file("gate-" + speed);
    // At the end of the recording the replay holds: the program keeps
    // running with everything decoded, so the last scrape sees it all.
    const Subprocess::Env env{{"LD_LIBRARY_PATH", Subprocess::buildPath("replay")},
                              {"RTLSDR_REPLAY_FILE", recording},
                              {"RTLSDR_REPLAY_SPEED", speed},
                              {"RTLSDR_REPLAY_GATE", gate},
                              {"RTLSDR_REPLAY_HOLD", "1"}};
    Subprocess p(argv, env, work.path());  // the datasets are read from the working directory

    // All three servers were given port 0, so their real ports are read from what kestrix prints
    // when each starts listening.
    const uint16_t webPort = p.waitForListeningPort("Web server ", 20s);
    const uint16_t inPort = p.waitForListeningPort("inServer(SBS:0) ", 20s);
    const uint16_t outPort = p.waitForListeningPort("outServer(SBS:0) ", 20s);
    ASSERT_TRUE(webPort != 0 && inPort != 0 && outPort != 0) << p.stdoutText() << p.stderrText();
    const int outClient = connectTo(outPort);
    ASSERT_GE(outClient, 0);
    // The output client's acceptance is awaited before the gate opens. This way the client is
    // connected before any radio message can be printed.
    ASSERT_TRUE(p.waitForStdout(" accepted\n", 20s)) << p.stdoutText();

    std::vector<std::string> scrapes{scrapeMetrics(webPort)};
    // The temporary stream creates an empty gate file and closes it at once.
    std::ofstream{gate};
    // A mid-replay scrape, taken once the first radio message is printed, gives checkScrapes a
    // point between the start and the end.
    ASSERT_TRUE(p.waitForStdout([](const std::string& out) { return printedFromAir(out) > 0; }, 60s));
    scrapes.push_back(scrapeMetrics(webPort));
    ASSERT_TRUE(p.waitForStdout(
        [&](const std::string& out) {
          // The wait ends when every radio message is printed or when kestrix reports lost
          // buffers, whichever comes first.
          return printedFromAir(out) >= radioMessages || out.find("sample buffers dropped") != std::string::npos;
        },
        120s));
    // Some messages are missing, meaning buffers were lost. Kestrix is stopped and the next,
    // slower speed is tried.
    if (printedFromAir(p.stdoutText()) < radioMessages) {
      p.signal(SIGINT);
      p.waitOrKill(30s);
      ::close(outClient);
      continue;  // a busy machine made the program lose samples: slower
    }
    // One record from the network, then everything has reached the output client.
    const int inClient = connectTo(inPort);
    const std::string record = "2019-Mar-07,13:05:09,131.550,2,G-EUPJ,\x15,H1,5,M01A,BA0123,FROM THE NETWORK\r\n";
    ASSERT_EQ(::send(inClient, record.data(), record.size(), MSG_NOSIGNAL), static_cast<ssize_t>(record.size()));
    ASSERT_TRUE(p.waitForStdout("FROM THE NETWORK", 20s));
    // The client must see exactly one line per radio message plus the network record. Because
    // readLines can overcount, a surplus line also fails this check.
    EXPECT_EQ(readLines(outClient, radioMessages + 1), radioMessages + 1);
    // The final scrape is taken once everything has reached the output client, so the counters
    // should be complete.
    scrapes.push_back(scrapeMetrics(webPort));
    ::close(inClient);
    p.signal(SIGINT);
    EXPECT_EQ(p.waitOrKill(30s), 0) << p.stderrText();
    ::close(outClient);

    for (const std::string& scrape : scrapes) ASSERT_FALSE(scrape.empty()) << p.stdoutText();
    // The checks run over all three scrapes. Its `samples` are what the assertions below read.
    const PrometheusCheck check = checkScrapes(scrapes, work.path());
    ASSERT_TRUE(check.passed) << check.errors << "\n" << scrapes.back();
    const std::string& s = check.samples;

    std::map<std::string, double> printedOnChannel;
    for (const PrintedMessage& m : parseConsoleText(p.stdoutText())) {
      if (m.source == "AIR") ++printedOnChannel[m.freqMhz];
    }
    // The messages must be spread over all three channels.
    ASSERT_EQ(printedOnChannel.size(), 3u);
    for (const auto& [freq, count] : printedOnChannel) {
      // Per channel, downlink plus uplink decodes equal the console count. For example, 3 downlink
      // and 2 uplink must match 5 printed on that frequency.
      EXPECT_EQ(valueOr0(s, "kestrix_messages_decoded_total{freq=\"" + freq + "\",kind=\"downlink\"}") +
                    valueOr0(s, "kestrix_messages_decoded_total{freq=\"" + freq + "\",kind=\"uplink\"}"),
                count)
          << freq << "\n" << s;
    }
    EXPECT_EQ(sampleValue(s, "kestrix_input_messages_total{feed=\"inServer(SBS:0)\"}"), 1.0) << s;
    // Both the output count and the stored count are the radio messages plus the single network
    // record.
    EXPECT_EQ(sampleValue(s, "kestrix_output_records_total{feed=\"outServer(SBS:0)\"}"), radioMessages + 1.0);
    EXPECT_EQ(sampleValue(s, "kestrix_output_clients{feed=\"outServer(SBS:0)\"}"), 1.0);
    EXPECT_EQ(sampleValue(s, "kestrix_stored_messages"), radioMessages + 1.0);
    EXPECT_GT(sampleValue(s, "kestrix_aircraft"), 0.0);
    EXPECT_EQ(sampleValue(s, "kestrix_duplicates_dropped_total"), 0.0);
    EXPECT_EQ(sampleValue(s, "kestrix_messages_filtered_total"), 0.0);
    EXPECT_EQ(sampleValue(s, "kestrix_queue_dropped_messages_total"), 0.0);
    EXPECT_GT(sampleValue(s, "kestrix_sample_buffers_received_total"), 0.0);
    // The start time must be a Unix time in seconds, not a small relative value.
    EXPECT_GT(sampleValue(s, "process_start_time_seconds"), 1.5e9);
    // Families without a series yet still say what they are.
    EXPECT_NE(scrapes.back().find("# TYPE kestrix_noise_floor_dbfs gauge\n"), std::string::npos);
    EXPECT_NE(scrapes.back().find("# TYPE kestrix_crc_failures_total counter\n"), std::string::npos);
    // The first speed that decodes everything ends the test.
    return;
  }
  // Reached only when every speed lost sample buffers.
  FAIL() << "sample buffers dropped even at the slowest replay speed";
}

}  // namespace
