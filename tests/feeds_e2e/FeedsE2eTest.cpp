// Receivers chained and merged: real kestrix processes, the first decoding a
// replayed recording, the others fed only by the network.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/write.hpp>

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <thread>

#include "AcarsFrame.h"
#include "KestrixRunner.h"
#include "Message.h"
#include "RecordFormats.h"
#include "Scenario.h"
#include "Subprocess.h"
#include "TempDir.h"

using namespace std::chrono_literals;
using boost::asio::ip::tcp;

namespace {

// Expected text is compared with each CR and LF turned into a space, so "TWO\r\nLINES" becomes
// "TWO  LINES".
std::string sanitised(std::string text) {
  for (char& c : text) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return text;
}

// The sbs line of a decoded block without its date and clock.
std::string sbsTail(const acarsgen::ExpectedFields& f) {
  // The tail starts at the frequency field, 131.550 for the recording's 131550000 Hz channel. The
  // date and clock before it depend on when the block was decoded, so they are left out.
  return ",131.550," + std::string(1, f.mode) + "," + f.addr + "," + std::string(1, f.ack) + "," + f.label + "," +
         std::string(1, f.blockid) + "," + f.msgno + "," + f.flightid + "," + sanitised(f.text) + "\r\n";
}

std::size_t count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  // Searching again from at + 1 also counts occurrences that overlap.
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Reads everything a TCP server sends until `done` says so or time runs out.
class Reader {
 public:
  // io_ is declared before socket_, so it is constructed first, as the socket needs it.
  explicit Reader(uint16_t port) : socket_(io_) { socket_.connect({boost::asio::ip::address_v4::loopback(), port}); }
  template <class Done>
  bool readUntil(Done done, std::chrono::seconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done(text_) && std::chrono::steady_clock::now() < deadline) {
      pollfd fd{socket_.native_handle(), POLLIN, 0};
      // The 200 ms poll bounds each wait, so the deadline and done are checked again even when
      // nothing arrives.
      if (::poll(&fd, 1, 200) <= 0) continue;
      char buffer[4096];
      boost::system::error_code ec;
      const std::size_t n = socket_.read_some(boost::asio::buffer(buffer), ec);
      // A read error, such as the server closing the connection, ends reading; the result is then
      // whatever done says of the text read so far.
      if (ec) break;
      text_.append(buffer, n);
    }
    return done(text_);
  }
  const std::string& text() const { return text_; }

 private:
  boost::asio::io_context io_;
  tcp::socket socket_;
  std::string text_;
};

class FeedsEndToEnd : public ::testing::Test {
 protected:
  // The recording is generated once for every test in the suite: three ACARS blocks on one channel
  // with a fixed seed. One block has a comma in its text and another has CR LF. Each set of
  // expected fields is derived from the same block that went into the recording.
  static void SetUpTestSuite() {
    // The directory is on the heap because it must outlast each test; it is deleted in
    // TearDownTestSuite.
    dir_ = new TempDir("feeds_e2e");
    recording_ = dir_->file("recording.cu8");
    acarsgen::ScenarioConfig config;
    config.channelsHz = {131550000};
    config.level = {acarsgen::SignalLevel::Kind::EbN0Db, 30.0};
    config.gapSeconds = 0.3;
    config.leadSeconds = 0.2;
    config.tailSeconds = 0.3;
    config.seed = 5;
    std::vector<acarsgen::MessageSpec> specs(3);
    specs[0].block = acarsgen::AcarsBlock{'2', "N123AB", static_cast<char>(acarsgen::kNak), "H1", '3',
                                          "M01A", "AB1234", "FIRST, WITH A COMMA"};
    specs[1].block = acarsgen::AcarsBlock{'2', "G-EUPT", 'C', "5Z", '5', "S12B", "BA117", "TWO\r\nLINES"};
    specs[2].block = acarsgen::AcarsBlock{'2', "D-AIMC", static_cast<char>(acarsgen::kNak), "80", '7',
                                          "M45A", "LH0105", "3N01 POSRPT"};
    const acarsgen::Scenario scenario(config, specs);
    writeRecording(scenario, recording_);
    for (const auto& spec : specs) expected_.push_back(acarsgen::expectedFields(spec.block));
  }
  static void TearDownTestSuite() { delete dir_; }

  static std::vector<std::string> kestrix(std::vector<std::string> args) {
    args.insert(args.begin(), Subprocess::buildPath("kestrix"));
    // --http-port 0 lets each process's web server take a free port, so processes running side by
    // side never clash.
    args.insert(args.end(), {"--http-port", "0"});
    return args;
  }
  // A receiver on the looping recording.
  static Subprocess::Env radio() {
    return {{"LD_LIBRARY_PATH", Subprocess::buildPath("replay")},
            {"RTLSDR_REPLAY_FILE", recording_},
            {"RTLSDR_REPLAY_LOOP", "1"}};
  }
  // A receiver without any device.
  static Subprocess::Env noRadio() {
    // An empty file name leaves the process with no device, so it only handles network input.
    return {{"LD_LIBRARY_PATH", Subprocess::buildPath("replay")}, {"RTLSDR_REPLAY_FILE", ""}};
  }
  static bool allDecodesIn(const std::string& sbs) {
    for (const auto& f : expected_) {
      // Every expected block must appear as an SBS tail; a single missing one fails the check.
      if (sbs.find(sbsTail(f)) == std::string::npos) return false;
    }
    return true;
  }
  // The port a server feed of `p` (named by its display name) was given by the system.
  static std::string portOf(Subprocess& p, const std::string& feed) {
    // EXPECT rather than ASSERT lets the helper return; when no port is logged, the helper gives
    // "0".
    const uint16_t port = p.waitForListeningPort(feed + " ", 20s);
    EXPECT_NE(port, 0) << p.stdoutText();
    return std::to_string(port);
  }
  static void stop(Subprocess& p) {
    // SIGINT must lead to exit code 0 within 20 seconds.
    p.signal(SIGINT);
    EXPECT_EQ(p.wait(20s), 0) << p.stdoutText() << p.stderrText();
  }

  static inline TempDir* dir_ = nullptr;
  static inline std::string recording_;
  static inline std::vector<acarsgen::ExpectedFields> expected_;
};

}  // namespace

TEST_F(FeedsEndToEnd, ChainOverTcp) {
  // The first process decodes the looping recording and serves KX2 records on a free port. Its log
  // shows the feed name upper-cased, as outServer(KX2:0).
  Subprocess first(kestrix({"--freq", "131550000", "--outServer", "kx2:0", "--no-console"}), radio());
  ASSERT_TRUE(first.waitForStdout("INFO     outServer(KX2:0) started", 20s)) << first.stdoutText();
  const std::string p1 = portOf(first, "outServer(KX2:0)");

  const std::string input = "inConnect(KX2:127.0.0.1:" + p1 + ")";
  // The second process has no device, reads only from the first and serves the records again as
  // SBS.
  Subprocess second(kestrix({"--inConnect", "kx2:127.0.0.1:" + p1, "--outServer", "sbs:0"}), noRadio());
  ASSERT_TRUE(second.waitForStdout("INFO     " + input + " connected", 20s)) << second.stdoutText();
  const std::string p2 = portOf(second, "outServer(SBS:0)");
  EXPECT_EQ(second.stdoutText().find("Device not found."), std::string::npos);

  Reader client(static_cast<uint16_t>(std::stoi(p2)));
  // Waiting for the accept log line makes sure the client is registered before the decodes are
  // checked.
  ASSERT_TRUE(second.waitForStdout(" accepted", 20s));
  // The recording loops: every decode comes round again within a few seconds.
  EXPECT_TRUE(client.readUntil(allDecodesIn, 60s)) << client.text();

  // The console is written after the feeds, by a thread of its own.
  EXPECT_TRUE(second.waitForStdout("SOURCE: NET NETID: " + input + "\r\n", 20s)) << second.stdoutText();
  EXPECT_TRUE(second.waitForStdout("Message content:-\r\nTWO\r\nLINES\r\n", 20s)) << second.stdoutText();
  EXPECT_TRUE(second.waitForStdout(" REG: N123AB", 20s)) << second.stdoutText();
  stop(second);
  stop(first);
}

TEST_F(FeedsEndToEnd, ChainOverUdp) {
  // The receiving end starts first because the sender needs to know its UDP port.
  Subprocess second(kestrix({"--inServerUdp", "kx2:0", "--outServer", "sbs:0"}), noRadio());
  const std::string p1 = portOf(second, "inServerUdp(KX2:0)");
  const std::string p2 = portOf(second, "outServer(SBS:0)");
  Reader client(static_cast<uint16_t>(std::stoi(p2)));
  ASSERT_TRUE(second.waitForStdout(" accepted", 20s));

  Subprocess first(kestrix({"--freq", "131550000", "--outConnectUdp", "kx2:127.0.0.1:" + p1, "--no-console"}),
                   radio());
  ASSERT_TRUE(first.waitForStdout("outConnectUdp(KX2:127.0.0.1:" + p1 + ") start sending", 20s))
      << first.stdoutText();
  EXPECT_TRUE(client.readUntil(allDecodesIn, 60s)) << client.text();
  EXPECT_TRUE(second.waitForStdout("SOURCE: NET NETID: inServerUdp(KX2:0)\r\n", 20s)) << second.stdoutText();
  stop(first);
  stop(second);
}

TEST_F(FeedsEndToEnd, MergingReceiverPrintsARecordFromTwoReceiversOnce) {
  // Two receivers each forward SBS input to the merger's KX2 input. The merger must accept both
  // connections before anything is sent.
  Subprocess merger(kestrix({"--inServer", "kx2:0"}), noRadio());
  const std::string pm = portOf(merger, "inServer(KX2:0)");
  Subprocess a(kestrix({"--inServer", "sbs:0", "--outConnect", "kx2:127.0.0.1:" + pm}), noRadio());
  Subprocess b(kestrix({"--inServer", "sbs:0", "--outConnect", "kx2:127.0.0.1:" + pm}), noRadio());
  for (Subprocess* p : {&a, &b}) {
    ASSERT_TRUE(p->waitForStdout("INFO     outConnect(KX2:127.0.0.1:" + pm + ") connected", 20s)) << p->stdoutText();
  }
  const std::string pa = portOf(a, "inServer(SBS:0)");
  const std::string pb = portOf(b, "inServer(SBS:0)");
  ASSERT_TRUE(merger.waitForStdout([](const std::string& out) { return count(out, " accepted") >= 2; }, 20s))
      << merger.stdoutText();

  boost::asio::io_context io;
  tcp::socket toA(io);
  tcp::socket toB(io);
  toA.connect({boost::asio::ip::address_v4::loopback(), static_cast<uint16_t>(std::stoi(pa))});
  toB.connect({boost::asio::ip::address_v4::loopback(), static_cast<uint16_t>(std::stoi(pb))});
  // The merger drops a copy only when it receives both in the same second.
  // Behind each copy goes a mark on the same connection: once both marks are
  // printed, both copies have been handled. If the second has turned by then
  // the attempt shows nothing (slow machine) and is made again with new texts.
  const auto sbs = [](const std::string& text) {
    return "2019-Mar-07,13:05:09,131.550,2,N777,\x15,H1,5,M01A,AB1234," + text + "\r\n";
  };
  bool conclusive = false;
  for (int attempt = 0; attempt < 8 && !conclusive; ++attempt) {
    const std::string tag = std::to_string(attempt);
    const std::string twice = "SEEN TWICE " + tag;
    while (std::chrono::system_clock::now().time_since_epoch() % 1s > 200ms) std::this_thread::sleep_for(5ms);
    const auto second = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    // Each connection carries the duplicate followed by its own mark.
    boost::asio::write(toA, boost::asio::buffer(sbs(twice) + sbs("MARK A " + tag)));
    boost::asio::write(toB, boost::asio::buffer(sbs(twice) + sbs("MARK B " + tag)));
    ASSERT_TRUE(merger.waitForStdout("MARK A " + tag + "\r\n", 20s)) << merger.stdoutText();
    ASSERT_TRUE(merger.waitForStdout("MARK B " + tag + "\r\n", 20s)) << merger.stdoutText();
    // The attempt counts only if the clock is still in the second read before sending. Otherwise
    // the duplicate check is skipped and the loop tries again with a new tag, up to eight times in
    // all.
    conclusive = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()) == second;
    if (conclusive) {
      // In a conclusive attempt, the duplicated text must be printed exactly once.
      EXPECT_EQ(count(merger.stdoutText(), twice + "\r\n"), 1u) << merger.stdoutText();
    }
  }
  EXPECT_TRUE(conclusive) << "no attempt reached the merger within one second";
  stop(a);
  stop(b);
  stop(merger);
}

TEST_F(FeedsEndToEnd, PortInUseIsLoggedAndTheProgramKeepsRunning) {
  boost::asio::io_context io;
  // An acceptor bound to port 0 holds a system-chosen port open, so the program's output server on
  // that port must fail to bind.
  tcp::acceptor taken(io, {tcp::v4(), 0});
  const std::string busy = std::to_string(taken.local_endpoint().port());
  Subprocess p(kestrix({"--inServer", "sbs:0", "--outServer", "sbs:" + busy}), noRadio());
  ASSERT_TRUE(p.waitForStdout("ERROR    outServer(SBS:" + busy + ") unable to start bind: Address already in use", 20s))
      << p.stdoutText();
  // After the bind failure is logged, the input server must still accept a record and print it.
  const std::string free = portOf(p, "inServer(SBS:0)");
  tcp::socket client(io);
  client.connect({boost::asio::ip::address_v4::loopback(), static_cast<uint16_t>(std::stoi(free))});
  boost::asio::write(client, boost::asio::buffer(std::string(
                                 "2019-Mar-07,13:05:09,131.550,2,N9,\x15,H1,5,M01A,AB1234,STILL RUNNING\r\n")));
  EXPECT_TRUE(p.waitForStdout("STILL RUNNING", 20s)) << p.stdoutText();
  stop(p);
}

TEST_F(FeedsEndToEnd, OptionErrorIsPrintedAndTheFeedsBeforeItStillRun) {
  // The PlanePlotter format is rejected on a UDP input, yet the --inServer feed given before it
  // still starts.
  Subprocess p(kestrix({"--freq", "131550000", "--inServer", "sbs:0", "--inServerUdp", "pp:5000"}), radio());
  ASSERT_TRUE(p.waitForStdout("PlanePlotter input format is not allowed\n", 20s)) << p.stdoutText();
  EXPECT_TRUE(p.waitForStdout("INFO     inServer(SBS:0) started", 20s)) << p.stdoutText();
  stop(p);
}
