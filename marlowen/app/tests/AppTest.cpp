// The program entry with a scripted device library: options, exit statuses,
// device listing, the run sequence and its teardown.
#include "FakeRtlSdr.h"
#include "HttpTestClient.h"
#include "GuardedThread.h"
#include "LogCapture.h"
#include "MarlowenApp.h"
#include "MarlowenOptions.h"
#include "Version.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>

#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace {

// Each test runs marlowenMain against the scripted library, capturing both console streams and the
// log, and counting library loads so a test can show the device was never reached.
class AppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FakeRtlSdr::reset();
    // These gains, in tenths of dB, print as "0.0 0.9 1.4 49.6" in the Supported Gains line; a
    // scripted read that ends by itself lets a run stop without a signal.
    fake().gains = {0, 9, 14, 496};
    fake().readEndsByItself = true;
    fake().earlyCancelEndsRead = true;
  }

  int run(std::vector<std::string> args) {
    // The program name goes first, as argv[0], because the parser skips it.
    args.insert(args.begin(), "marlowen");
    MarlowenEnvironment env;
    env.loadApi = [this]() -> const RtlSdrApi& {
      ++loads;
      return FakeRtlSdr::api();
    };
    env.out = &out;
    env.err = &err;
    // Copied when run is called, so a test sets onRunning before calling run.
    env.onRunning = onRunning;
    return marlowenMain(args, env);
  }
  FakeRtlSdr& fake() { return FakeRtlSdr::instance(); }

  LogCapture log{INFO};
  std::ostringstream out;
  std::ostringstream err;
  int loads = 0;
  std::function<void(boost::asio::io_context&)> onRunning;
};

TEST_F(AppTest, NoArgumentsPrintsTheOptionsAndLeavesTheDeviceAlone) {
  EXPECT_EQ(run({}), 0);
  EXPECT_EQ(log.count("INFO     Marlowen v.20180430"), 1u);
  EXPECT_EQ(out.str().rfind("Program options:\n", 0), 0u);
  for (const char* text : {"This help message", "List Available devices", "Select RTL device (default: 0)",
                           "Set gain in Receiver, dB (default: Auto)",
                           "Enable Automatic Gain Control in RTL (default: off)",
                           "Set frequency correction, ppm (default: 0)",
                           "Enable network-server on port (default: off)",
                           "UDP server address. Format: address:port (default: off)",
                           "Disable logging on console (default: on)", "Verbose output signal level"}) {
    EXPECT_NE(out.str().find(text), std::string::npos) << text;
  }
  // Help is printed before any device work, so the library is never loaded.
  EXPECT_EQ(loads, 0);
  out.str("");
  EXPECT_EQ(run({"-h"}), 0);
  EXPECT_EQ(out.str().rfind("Program options:\n", 0), 0u);
}

TEST_F(AppTest, VersionPrintsTheProgramAndBuildVersionAndLeavesTheDeviceAlone) {
  EXPECT_EQ(run({"--version"}), 0);
  EXPECT_EQ(out.str(), versionLine("Marlowen") + "\n");
  EXPECT_EQ(out.str().rfind("Marlowen " + projectVersion(), 0), 0u);
  EXPECT_EQ(loads, 0);
}

struct EarlyEnd {
  std::vector<std::string> args;
  int status;
  std::string err;
};

class EarlyEndTest : public AppTest, public ::testing::WithParamInterface<EarlyEnd> {};

TEST_P(EarlyEndTest, StatusAndMessageWithoutOpeningTheDevice) {
  EXPECT_EQ(run(GetParam().args), GetParam().status);
  EXPECT_EQ(err.str(), GetParam().err);
  EXPECT_EQ(loads, 0);
}

// Parser errors end with status 1; a --udp or --net value that parses but is then rejected by the
// receive run ends with status 0 and its own message. 65536 and 4294967295 both fit unsigned, so
// they reach the port range check.
INSTANTIATE_TEST_SUITE_P(
    Options, EarlyEndTest,
    ::testing::Values(
        EarlyEnd{{"--bogus"}, 1, "Error: unrecognised option '--bogus'\n"},
        EarlyEnd{{"--gain"}, 1, "Error: the required argument for option '--gain' is missing\n"},
        EarlyEnd{{"--net", "abc"}, 1, "Error: the argument ('abc') for option '--net' is invalid\n"},
        EarlyEnd{{"--udp", "localhost"}, 0, "Invalid address in --udp option localhost\n"},
        EarlyEnd{{"--udp", "a:1:2"}, 0, "Invalid address in --udp option a:1:2\n"},
        EarlyEnd{{"--udp", "localhost:0"}, 0, "Invalid port in --udp option localhost:0\n"},
        EarlyEnd{{"--udp", "localhost:abc"}, 0, "Invalid port in --udp option localhost:abc\n"},
        EarlyEnd{{"--udp", "localhost:"}, 0, "Invalid port in --udp option localhost:\n"},
        EarlyEnd{{"--udp", "localhost:65536"}, 0, "Invalid port in --udp option localhost:65536\n"},
        EarlyEnd{{"--net", "65536"}, 0, "Error enableNetworkServer() on port 65536\n"},
        EarlyEnd{{"--net", "4294967295"}, 0, "Error enableNetworkServer() on port 4294967295\n"}));

TEST_F(AppTest, NetPortInUseEndsTheRun) {
  boost::asio::io_context io;
  // Binding to port 0 takes a free port and holds it, so the server's own listen on that port
  // fails.
  boost::asio::ip::tcp::acceptor taken(io, {boost::asio::ip::tcp::v4(), 0});
  const auto port = std::to_string(taken.local_endpoint().port());
  EXPECT_EQ(run({"--net", port}), 0);
  EXPECT_EQ(err.str(), "Error enableNetworkServer() on port " + port + "\n");
  EXPECT_EQ(loads, 0);
}

TEST_F(AppTest, DeviceListReportsAnUnreadableNameOnItsLine) {
  fake().deviceCount = 3;
  // Device 1's name read fails; its line shows the error while devices 0 and 2 still print, each
  // index padded to two columns.
  fake().unnamedDevices = {1};
  EXPECT_EQ(run({"--device-list"}), 0);
  EXPECT_EQ(out.str(),
            "Available Devices:\n"
            " 0: Fake RTL2832U\n"
            " 1: Error: rtlsdr_get_device_name()\n"
            " 2: Fake RTL2832U\n");
}

TEST_F(AppTest, DeviceListWithoutDevices) {
  fake().deviceCount = 0;
  EXPECT_EQ(run({"--device-list"}), 0);
  EXPECT_EQ(out.str(), "No Available devices.\n");
}

struct GainCase {
  std::string option;
  int tenths;
  std::string shown;
};

class GainTest : public AppTest, public ::testing::WithParamInterface<GainCase> {};

// The run ends by itself here: the scripted read returns at once, like an
// unplugged dongle.
TEST_P(GainTest, RunSequenceSetsTheDeviceAndPrintsItsSettings) {
  // Besides the gain, a frequency correction and --agc are given; the expected settings show the
  // sample rate and a centre frequency midway between the two channels.
  EXPECT_EQ(run({"--gain", GetParam().option, "--freq-correction", "3", "--agc"}), 0);
  EXPECT_EQ(fake().lastSampleRate, 288000u);
  EXPECT_EQ(fake().lastCentre, 162000000u);
  EXPECT_EQ(fake().lastGainMode, 1);
  EXPECT_EQ(fake().lastGain, GetParam().tenths);
  // Two spaces follow the colon because each gain is written with a leading space; the shown gain
  // is rounded to one decimal while the tenths are floored, so 7.77 shows 7.8 but sets 77.
  EXPECT_EQ(err.str(),
            "Supported Gains (dB):  0.0 0.9 1.4 49.6\n"
            "Freq: 162.000 MHz\n"
            "Freq Correction: 3 ppm\n"
            "Gain: " + GetParam().shown + " dB\n");
  // The device is closed exactly once, whatever ended the run.
  EXPECT_EQ(fake().closeCalls, 1);
}

INSTANTIATE_TEST_SUITE_P(Gains, GainTest,
                         ::testing::Values(GainCase{"40.2", 402, "40.2"}, GainCase{"49.6", 495, "49.6"},
                                           GainCase{"7.77", 77, "7.8"}));

TEST_F(AppTest, WithoutGainTheTunerStaysAutomatic) {
  EXPECT_EQ(run({"--device-index", "0"}), 0);
  EXPECT_NE(err.str().find("Gain: Auto\n"), std::string::npos);
  // Without a gain option neither the gain nor the manual gain mode is set.
  EXPECT_EQ(fake().setGainCalls, 0);
  EXPECT_EQ(fake().lastGainMode, 0);
}

// Status 1, so that the service unit starts the program again: a dongle
// that enumerates late at boot is picked up by a later start.
TEST_F(AppTest, DeviceThatCannotBeOpenedEndsTheRunWithStatusOne) {
  fake().openResult = -1;
  EXPECT_EQ(run({"--verbose"}), 1);
  // Opening fails before anything is reported, so the error line is all of err.
  EXPECT_EQ(err.str(), "Error: rtlsdr_open()\n");
}

TEST_F(AppTest, FailingConfigurationClosesTheDevice) {
  // An empty gain list makes the gain query in reportDevice fail; since it reads everything before
  // printing, no partial Supported Gains line appears, and the opened device is still closed.
  fake().gains.clear();
  EXPECT_EQ(run({"--verbose"}), 1);
  EXPECT_EQ(err.str(), "Error: rtlsdr_get_tuner_gains()\n");
  EXPECT_EQ(fake().closeCalls, 1);
}

class SignalTest : public AppTest, public ::testing::WithParamInterface<int> {};

TEST_P(SignalTest, StopsTheRunningReceiverCleanly) {
  fake().readEndsByItself = false;
  // The signal is raised after the signal set is registered, so its handler stops the I/O service;
  // the read never ends by itself, so the teardown must cancel it once.
  onRunning = [](boost::asio::io_context&) { std::raise(GetParam()); };
  EXPECT_EQ(run({"--net", "0", "--udp", "127.0.0.1:9"}), 0);
  EXPECT_EQ(fake().cancelCalls, 1);
  EXPECT_EQ(fake().closeCalls, 1);
  EXPECT_EQ(err.str().find("Error"), std::string::npos) << err.str();
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalTest, ::testing::Values(SIGINT, SIGTERM));

// The channel threads hand sentences to the outputs, so the device must be
// stopped while the TCP server still exists: its port still takes
// connections when the read is cancelled.
TEST_F(AppTest, ExceptionWhileRunningStopsTheDeviceBeforeTheOutputs) {
  fake().readEndsByItself = false;
  fake().recording.assign(102400 * 4, 128);
  bool serverUpAtCancel = false;
  // Runs during the cancel: connecting to the TCP server's logged port succeeds only while the
  // server still listens, which shows the device is stopped before the outputs.
  fake().onCancel = [&] {
    const uint16_t port = log.waitForListeningPort("NetworkServer ");
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket socket(io);
    boost::system::error_code ec;
    socket.connect({boost::asio::ip::address_v4::loopback(), port}, ec);
    serverUpAtCancel = !ec;
  };
  onRunning = [](boost::asio::io_context&) { throw std::runtime_error("handler failed"); };
  EXPECT_EQ(run({"--net", "0", "--udp", "127.0.0.1:9"}), 1);
  EXPECT_TRUE(serverUpAtCancel);
  // err also holds the device report printed earlier, so only the text from the first Error on is
  // compared.
  EXPECT_EQ(err.str().substr(err.str().find("Error")), "Error: handler failed\n");
  EXPECT_EQ(fake().cancelCalls, 1);  // the read was still running: cancelled and joined
  EXPECT_EQ(fake().closeCalls, 1);
}

// --metrics-port: /metrics on the I/O thread while the receiver runs, on a
// kept-alive connection; other paths are not found and a head outside the
// request limits gets its status.
TEST_F(AppTest, MetricsPortAnswersTheScrapeWhileRunning) {
  fake().readEndsByItself = false;
  fake().recording.assign(102400 * 4, 128);
  std::thread client;
  std::optional<HttpTestResponse> scrape;
  std::optional<HttpTestResponse> other;
  std::optional<HttpTestResponse> bareLineFeeds;
  // Pipelines two requests on one connection, then sends one ended by bare line feeds on another;
  // the client thread stops the I/O service itself, which ends the run with status 0.
  onRunning = [&](boost::asio::io_context& io) {
    const uint16_t port = log.waitForListeningPort("MetricsServer ");
    client = std::thread([&, port] {
      HttpTestClient kept(port);
      kept.send("GET /metrics HTTP/1.1\r\nHost: x\r\n\r\nGET /other HTTP/1.1\r\n\r\n");
      scrape = kept.read();
      other = kept.read();
      HttpTestClient strict(port);
      strict.send("GET /metrics HTTP/1.1\n\n");
      bareLineFeeds = strict.read();
      boost::asio::post(io, [&io] { io.stop(); });
    });
  };
  EXPECT_EQ(run({"--metrics-port", "0"}), 0);
  // Joined only after run returns, since the thread's last step is what ends the run.
  client.join();
  ASSERT_TRUE(scrape);
  EXPECT_EQ(scrape->code, 200);
  EXPECT_EQ(*scrape->header("Content-Type"), "text/plain; version=0.0.4; charset=utf-8");
  EXPECT_NE(scrape->body.find("# TYPE marlowen_sample_buffers_received_total counter\n"), std::string::npos)
      << scrape->body;
  ASSERT_TRUE(other);
  EXPECT_EQ(other->code, 404);
  ASSERT_TRUE(bareLineFeeds);
  EXPECT_EQ(bareLineFeeds->code, 400);
  EXPECT_EQ(fake().closeCalls, 1);
}

// A worker thread whose body throws (here one started while the receiver
// runs) is logged with its role and stops the run like a signal, with
// status 1; the device is stopped and closed as at any other end.
TEST_F(AppTest, FailingWorkerThreadStopsTheRunWithStatusOne) {
  fake().readEndsByItself = false;
  std::thread worker;
  onRunning = [&worker](boost::asio::io_context&) {
    // The guarded thread's failure reaches the fatal-error handler installed by the run, which
    // stops the I/O service; the failure goes to the log, not to err.
    worker = startGuardedThread("test worker", [] { throw std::runtime_error("worker broke"); });
  };
  EXPECT_EQ(run({"--net", "0"}), 1);
  worker.join();
  EXPECT_EQ(log.count("ERROR    test worker: uncaught exception: worker broke; the program stops"), 1u)
      << log.text();
  EXPECT_EQ(fake().cancelCalls, 1);
  EXPECT_EQ(fake().closeCalls, 1);
  EXPECT_EQ(err.str().find("Error"), std::string::npos) << err.str();
}

}  // namespace
