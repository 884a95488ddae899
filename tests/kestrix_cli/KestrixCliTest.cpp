// The real kestrix binary on the replay stand-in for librtlsdr.
#include "RtlTcpProtocol.h"
#include "RtlTcpTestServer.h"
#include "Subprocess.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <random>

#include <unistd.h>

using namespace std::chrono_literals;

namespace {

class KestrixCli : public ::testing::Test {
 protected:
  // Each test writes its own recording into a fresh temporary directory.
  void SetUp() override {
    recording = dir.file("noise.cu8");
    // Half a second of weak noise at 1.4 Msps.
    std::ofstream out(recording, std::ios::binary);
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> noise(-3, 3);
    for (int i = 0; i < 1400000; ++i) out.put(static_cast<char>(128 + noise(rng)));
  }

  Subprocess::Env replay(bool withFile = true, bool loop = true) const {
    Subprocess::Env env{{"LD_LIBRARY_PATH", Subprocess::buildPath("replay")}};
    // An empty file name leaves the replay library with no device; the "No Available devices" and
    // "Device not found" cases rely on this.
    if (withFile) env["RTLSDR_REPLAY_FILE"] = recording;
    else env["RTLSDR_REPLAY_FILE"] = "";
    env["RTLSDR_REPLAY_LOOP"] = loop ? "1" : "0";
    return env;
  }
  // A web server on a free port, so runs side by side never meet on 8080.
  static std::vector<std::string> kestrix(std::vector<std::string> args) {
    // Only a non-empty argument list gets --http-port 0, so the no-argument case runs with no
    // options at all. The path is inserted afterwards, so it ends up first.
    if (!args.empty()) args.insert(args.begin(), {"--http-port", "0"});
    args.insert(args.begin(), Subprocess::buildPath("kestrix"));
    return args;
  }

  TempDir dir{"kestrix_cli"};
  std::string recording;
};

}  // namespace

TEST_F(KestrixCli, InformationalRequestsAndExitCodes) {
  struct Case {
    std::vector<std::string> args;
    bool withDevice;
    int code;
    std::string out;
    std::string err;
  };
  // Each case checks the exit code and that stdout and stderr contain the given text. An empty
  // expected string matches any output, since find of an empty string returns 0.
  const std::vector<Case> cases = {
      {{}, false, 0, "Program options:\n  -h [ --help ]", "Kestrix v.20181201\n"},
      {{"--device-list"}, false, 0, "No Available devices.\n", ""},
      {{"--version"}, false, 0, "Kestrix 1.", "Kestrix v.20181201\n"},
      {{"--device-list"}, true, 0, "Available Devices:\n 0 mnf: Replay prod: IQ file serial: 00000001\n", ""},
      {{"--freq", "131550000"}, false, 0, "Device not found.\n", ""},
      {{"--freq", "131550000", "--what"}, false, 1, "", "Error: unrecognised option '--what'\n"},
      {{"--inServer"}, false, 1, "", "Error: "},
      {{"--outServer", "sbs:30003"}, true, 1, "", "Error: need specify more --freq\n"},
      // Channels that cannot fit the band fail once, not forever.
      {{"--freq", "129000000", "--freq", "131000000"}, true, 1, "", "Freqency out of range\n"},
      {{"--freq", "15000"}, true, 1, "", "Invalid channel freq\n"},
  };
  for (const auto& c : cases) {
    // Each case runs to completion with a limit of 30 seconds.
    const auto r = Subprocess::run(kestrix(c.args), replay(c.withDevice), 30s);
    const std::string label = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(r.code, c.code) << label << "\n" << r.out << r.err;
    EXPECT_NE(r.out.find(c.out), std::string::npos) << label << "\n" << r.out;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << label << "\n" << r.err;
  }
}

TEST_F(KestrixCli, ReceiverSettingsThenSigintStopsWithExitCodeZero) {
  Subprocess p(kestrix({"--freq", "131550000"}), replay());
  ASSERT_TRUE(p.waitForStderr("Gain: Auto\n", 20s)) << p.stderrText();
  EXPECT_NE(p.stderrText().find("Supported Gains (dB):  0.0 0.9 1.4 2.7"), std::string::npos);
  // With one channel at 131550000 Hz, the tuner is reported at 131.530 MHz.
  EXPECT_NE(p.stderrText().find(" 48.0 49.6\nFreq: 131.530 MHz\nFreq Correction: 0 ppm\n"), std::string::npos)
      << p.stderrText();
  EXPECT_TRUE(p.waitForStdout("Using device:  0 mnf: Replay prod: IQ file serial: 00000001", 20s)) << p.stdoutText();
  p.signal(SIGINT);
  EXPECT_EQ(p.wait(20s), 0) << p.stdoutText() << p.stderrText();
}

TEST_F(KestrixCli, ManualGainCorrectionAndSerialSelectionThenSigterm) {
  // Two channels at 131.525 and 131.725 MHz put the tuner at their midpoint, (131.525 + 131.725) /
  // 2 = 131.625 MHz.
  Subprocess p(kestrix({"--freq", "131525000", "131725000", "--gain", "49.6", "--freq-correction", "3",
                        "--device-serial", "1"}),
               replay());
  ASSERT_TRUE(p.waitForStderr("Gain: 49.6 dB\n", 20s)) << p.stderrText();
  EXPECT_NE(p.stderrText().find("Freq: 131.625 MHz\nFreq Correction: 3 ppm\n"), std::string::npos)
      << p.stderrText();
  p.signal(SIGTERM);
  EXPECT_EQ(p.wait(20s), 0);
}

TEST_F(KestrixCli, EndOfRecordingIsReportedAndTheProgramStillStopsCleanly) {
  // Without looping the recording ends, and the end is logged as an error. SIGINT must still give
  // exit code 0.
  Subprocess p(kestrix({"--freq", "131550000", "--freq-correction", "0"}), replay(true, false));
  ASSERT_TRUE(p.waitForStdout("ERROR    SdrDevice: sample stream ended without cancel", 20s)) << p.stdoutText();
  p.signal(SIGINT);
  EXPECT_EQ(p.wait(20s), 0);
  // A correction of zero must not produce any stderr output naming the correction call.
  EXPECT_EQ(p.stderrText().find("sdr_set_freq_corection()"), std::string::npos);
}

// --rtltcp: the settings a dongle would get go to the server as commands,
// with no device selection; Ctrl-C stops the program with exit code 0.
TEST_F(KestrixCli, RtlTcpServerGetsTheReceiverSettings) {
  // The server streams 2 × 102400 bytes of value 128 and reports an R820T tuner.
  RtlTcpTestServer server(std::vector<uint8_t>(2 * 102400, 128), RTLSDR_TUNER_R820T, 0);
  Subprocess p(kestrix({"--rtltcp", "127.0.0.1:" + std::to_string(server.port()), "--freq", "131550000", "--gain",
                        "49.6", "--freq-correction", "-2"}),
               replay(false));
  // Waits for five commands on the first connection, then checks their order and values. 1400000
  // is the 1.4 Msps rate and 131530000 is the frequency the single channel tunes to. The
  // correction of -2 arrives as an unsigned 32-bit value, and the 49.6 dB gain arrives as 496
  // tenths.
  ASSERT_TRUE(server.waitForCommands(0, 5)) << p.stdoutText() << p.stderrText();
  EXPECT_EQ(server.commands(0),
            (std::vector<RtlTcpTestServer::Command>{
                {0x02, 1400000}, {0x01, 131530000}, {0x05, static_cast<uint32_t>(-2)}, {0x03, 1}, {0x04, 496}}));
  ASSERT_TRUE(p.waitForStderr("Gain: 49.6 dB\n", 20s)) << p.stderrText();
  EXPECT_NE(p.stderrText().find("Supported Gains (dB):  0.0 0.9 1.4"), std::string::npos) << p.stderrText();
  EXPECT_EQ(p.stdoutText().find("Device not found"), std::string::npos);
  p.signal(SIGINT);
  EXPECT_EQ(p.wait(20s), 0) << p.stdoutText() << p.stderrText();
}
