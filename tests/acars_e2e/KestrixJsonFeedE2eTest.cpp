// The json record format end to end: the real kestrix program on a 3-channel
// recording sends json records over UDP and TCP; what arrives must say what
// its console says, and a second kestrix reading them must print the same.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <random>

#include "ConsoleTextParser.h"
#include "JsonRecordParser.h"
#include "KestrixRunner.h"
#include "MessageFile.h"
#include "Scenario.h"
#include "Subprocess.h"

using namespace acarsgen;
using namespace std::chrono_literals;
using boost::asio::ip::udp;

namespace {

const std::map<std::string, std::string> kLabels = {{"H1", "Message to/from terminal"}, {"_d", "General response"}};
const std::vector<uint32_t> kChannels = {131125000, 131550000, 131725000};

class JsonFeed : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    work_ = new E2eWorkDir("kestrix-json-e2e", kLabels);
    ScenarioConfig config;
    config.channelsHz = kChannels;
    config.level = {SignalLevel::Kind::EbN0Db, 30.0};
    config.gapSeconds = 0.3;
    config.leadSeconds = 1.0;  // the receiving side is connected long before the first block
    config.tailSeconds = 1.0;
    config.seed = 31;
    std::vector<MessageSpec> specs(4);
    specs[0].block = AcarsBlock{'2', "N123AB", static_cast<char>(kNak), "H1", '3', "M01A", "AB1234",
                                "QUOTE \" BACKSLASH \\ AND\r\nA SECOND LINE"};
    specs[1].block = AcarsBlock{'2', "G-EUPT", '5', "_\x7f", 'A', "", "", ""};  // uplink, acknowledged
    specs[2].block = AcarsBlock{'2', "D-AIMC", static_cast<char>(kNak), "H1", '7', "M45A", "LH0105", "MORE"};
    specs[2].block.etb = true;
    std::mt19937_64 rng(32);
    const auto random = randomMessages(6, rng);
    specs.insert(specs.end(), random.begin(), random.end());
    scenario_ = new Scenario(config, specs);
    recording_ = work_->file("three_channels.cu8");
    writeRecording(*scenario_, recording_);
  }
  static void TearDownTestSuite() {
    delete scenario_;
    delete work_;
  }

  // Kestrix on the recording with `extra` options, to the recording's end.
  static KestrixRun runRadio(const std::vector<std::string>& extra) {
    return runKestrix(*work_, {recording_, kChannels, "coherent", extra, scenario_->durationSeconds()});
  }

  static inline E2eWorkDir* work_ = nullptr;
  static inline Scenario* scenario_ = nullptr;
  static inline std::string recording_;
};

std::string jsonChar(const nlohmann::json& object, const char* key) {
  return object.contains(key) ? object[key].get<std::string>() : std::string();
}

}  // namespace

TEST_F(JsonFeed, EveryPrintedMessageArrivesAsOneDatagramWithTheSameContent) {
  boost::asio::io_context io;
  udp::socket socket(io, udp::endpoint(boost::asio::ip::address_v4::loopback(), 0));
  const std::string port = std::to_string(socket.local_endpoint().port());

  const KestrixRun run = runRadio({"--station-id", "KX-E2E", "--outConnectUdp", "json:127.0.0.1:" + port});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<PrintedMessage> printed = parseConsoleText(run.out);
  ASSERT_EQ(printed.size(), scenario_->messages().size()) << run.out;

  // Every datagram is in the socket's buffer by now (the program has ended).
  std::vector<std::string> datagrams;
  socket.non_blocking(true);
  for (;;) {
    char buffer[65536];
    boost::system::error_code ec;
    const std::size_t n = socket.receive(boost::asio::buffer(buffer), 0, ec);
    if (ec) break;
    datagrams.emplace_back(buffer, n);
  }
  ASSERT_EQ(datagrams.size(), printed.size());

  // The console and the feed are served by different threads, and the
  // channel threads deliver at their own pace: each printed message is
  // paired with the datagram that carries its block.
  std::vector<bool> used(datagrams.size(), false);
  for (const PrintedMessage& p : printed) {
    std::size_t i = 0;
    for (; i < datagrams.size(); ++i) {
      const nlohmann::json o = nlohmann::json::parse(datagrams[i]);
      if (!used[i] && jsonChar(o, "text") == p.text && jsonChar(o, "msgno") == p.msgno &&
          jsonChar(o, "label") == p.label && jsonChar(o, "block_id") == std::string(1, p.blockid)) {
        break;
      }
    }
    ASSERT_LT(i, datagrams.size()) << "no datagram for " << p.label << " " << p.text;
    used[i] = true;
    const std::string& d = datagrams[i];
    SCOPED_TRACE(d);
    ASSERT_EQ(d.find('\n'), d.size() - 1) << "one object, one line";
    const nlohmann::json object = nlohmann::json::parse(d);
    EXPECT_EQ(object["station_id"], "KX-E2E");
    const auto channel = std::find(kChannels.begin(), kChannels.end(),
                                   static_cast<uint32_t>(std::lround(object["freq"].get<double>() * 1e6)));
    ASSERT_NE(channel, kChannels.end());
    EXPECT_EQ(object["channel"], channel - kChannels.begin());
    char mhz[16];
    std::snprintf(mhz, sizeof mhz, "%.3f", object["freq"].get<double>());
    EXPECT_EQ(mhz, p.freqMhz);
    EXPECT_EQ(jsonChar(object, "mode"), std::string(1, p.mode));
    EXPECT_EQ(jsonChar(object, "label"), p.label);
    EXPECT_EQ(jsonChar(object, "block_id"), std::string(1, p.blockid));
    EXPECT_EQ(object["ack"] == false, p.ack == " NACK");
    EXPECT_EQ(jsonChar(object, "tail"), p.addr);
    EXPECT_EQ(jsonChar(object, "flight"), p.flightid);
    EXPECT_EQ(jsonChar(object, "msgno"), p.msgno);
    EXPECT_EQ(jsonChar(object, "text"), p.text);
    ASSERT_TRUE(object["level"].is_number());
    EXPECT_LT(object["level"].get<double>(), 0.0);
    EXPECT_GE(object["error"].get<int>(), 0);
    EXPECT_EQ(object["app"]["name"], "kestrix");
    // The record's time is the console's, to the millisecond.
    Message read;
    std::string reason;
    ASSERT_TRUE(parseJsonRecord(d, "udp", read, reason)) << reason;
    EXPECT_EQ(read.timeText(), p.time);
  }
  // The last block of a message says so; the block sent with ETB does not.
  std::size_t ends = 0;
  for (const std::string& d : datagrams) ends += nlohmann::json::parse(d).value("end", false) ? 1 : 0;
  EXPECT_EQ(ends, printed.size() - 1);
}

TEST_F(JsonFeed, SecondReceiverReadingJsonPrintsWhatTheFirstPrinted) {
  // In the work directory, for the same label descriptions as the first.
  Subprocess second({Subprocess::buildPath("kestrix"), "--inServer", "json:0", "--http-port", "0"},
                    {{"LD_LIBRARY_PATH", Subprocess::buildPath("replay")}, {"RTLSDR_REPLAY_FILE", ""}},
                    work_->path());
  const uint16_t port = second.waitForListeningPort("inServer(JSON:0) ", 20s);
  ASSERT_NE(port, 0) << second.stdoutText();

  const KestrixRun first = runRadio({"--outConnect", "json:127.0.0.1:" + std::to_string(port)});
  ASSERT_EQ(first.status, 0) << first.err;
  const std::vector<PrintedMessage> printed = parseConsoleText(first.out);
  ASSERT_EQ(printed.size(), scenario_->messages().size()) << first.out;

  ASSERT_TRUE(second.waitForStdout(
      [&](const std::string& out) { return parseConsoleText(out).size() >= printed.size(); }, 30s))
      << second.stdoutText();
  second.signal(SIGINT);
  EXPECT_EQ(second.wait(20s), 0);
  const std::vector<PrintedMessage> relayed = parseConsoleText(second.stdoutText());
  ASSERT_EQ(relayed.size(), printed.size());
  // Paired by block, as the first receiver's feed and console are served by
  // different threads.
  std::vector<bool> used(relayed.size(), false);
  for (std::size_t i = 0; i < printed.size(); ++i) {
    const PrintedMessage& a = printed[i];
    std::size_t j = 0;
    while (j < relayed.size() && (used[j] || relayed[j].text != a.text || relayed[j].msgno != a.msgno ||
                                  relayed[j].label != a.label || relayed[j].blockid != a.blockid)) {
      ++j;
    }
    ASSERT_LT(j, relayed.size()) << "not relayed: " << a.label << " " << a.text;
    used[j] = true;
    const PrintedMessage& b = relayed[j];
    EXPECT_EQ(a.source, "AIR");
    EXPECT_EQ(b.source, "NET");
    // Everything else, the receive time included, is the first receiver's.
    EXPECT_EQ(std::tie(a.freqMhz, a.mode, a.ack, a.label, a.description, a.blockid, a.msgno, a.flightid, a.addr,
                       a.text, a.time),
              std::tie(b.freqMhz, b.mode, b.ack, b.label, b.description, b.blockid, b.msgno, b.flightid, b.addr,
                       b.text, b.time))
        << "message " << i;
  }
}
