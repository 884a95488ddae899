// The rtl_tcp client against a small server of the protocol: the header and
// commands byte by byte, the settings a dongle gets (again after the server
// went away and came back), the stream through the device's channel threads,
// and reconnection attempts that a stop ends.
#include "RtlTcpProtocol.h"
#include "RtlTcpSampleSource.h"
#include "RtlTcpTestServer.h"
#include "SdrDevice.h"

#include "LogCapture.h"
#include "RefusingPort.h"
#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace std::chrono_literals;

namespace {

TEST(RtlTcpProtocol, HeaderCommandsAndAddresses) {
  // Big-endian after the magic: tuner type 5 in bytes 4 to 7, gain count 29 in bytes 8 to 11;
  // eleven bytes or another fourth letter of the magic give no header.
  const uint8_t header[] = {'R', 'T', 'L', '0', 0, 0, 0, 5, 0, 0, 0, 29};
  const auto parsed = parseRtlTcpHeader(header, sizeof header);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->tunerType, 5u);
  EXPECT_EQ(parsed->gainCount, 29u);
  EXPECT_FALSE(parseRtlTcpHeader(header, 11));
  const uint8_t wrong[] = {'R', 'T', 'L', '1', 0, 0, 0, 5, 0, 0, 0, 29};
  EXPECT_FALSE(parseRtlTcpHeader(wrong, sizeof wrong));

  // A command is the code byte, then the parameter big-endian: 131625000 is 0x07D87028, and -3
  // becomes 0xFFFFFFFD in two's complement.
  EXPECT_EQ(rtlTcpCommand(0x01, 131625000), (std::array<uint8_t, 5>{0x01, 0x07, 0xD8, 0x70, 0x28}));
  EXPECT_EQ(rtlTcpCommand(0x05, static_cast<uint32_t>(-3)), (std::array<uint8_t, 5>{0x05, 0xFF, 0xFF, 0xFF, 0xFD}));
  EXPECT_EQ(rtlTcpTunerGains(RTLSDR_TUNER_R820T).size(), 29u);
  // An unknown tuner type still yields one gain, 0.
  EXPECT_EQ(rtlTcpTunerGains(99), std::vector<int>{0});

  struct Case {
    std::string text;
    bool ok;
    std::string host;
    std::string port;
  };
  // Leading zeros in the port are dropped, IPv6 hosts need brackets, and ports 0 and 65536, empty
  // parts or non-digits are refused.
  const Case cases[] = {{"192.168.1.5:1234", true, "192.168.1.5", "1234"},
                        {"pi.local:01234", true, "pi.local", "1234"},
                        {"[::1]:1234", true, "::1", "1234"},
                        {"host", false, "", ""},
                        {"host:", false, "", ""},
                        {":1234", false, "", ""},
                        {"host:0", false, "", ""},
                        {"host:65536", false, "", ""},
                        {"host:12a", false, "", ""},
                        {"::1:1234", false, "", ""},
                        {"[::1]1234", false, "", ""}};
  for (const Case& c : cases) {
    const auto parsed = parseHostPort(c.text);
    EXPECT_EQ(parsed.has_value(), c.ok) << c.text;
    if (parsed && c.ok) {
      EXPECT_EQ(parsed->host, c.host) << c.text;
      EXPECT_EQ(parsed->port, c.port) << c.text;
    }
  }
}

class FirstValueChannel : public SdrChannel {
 public:
  // No decoder: processSamples is overridden, so only the first value of each buffer and the
  // running sum of counts are kept.
  FirstValueChannel() : SdrChannel(131550000, nullptr) {}
  void tune(uint32_t, uint32_t) override {}
  void processSamples(const float* values, std::size_t count) override {
    std::lock_guard<std::mutex> lock(mutex);
    if (count > 0) firstValues.push_back(values[0]);
    bytes += count;
  }
  std::size_t buffers() {
    std::lock_guard<std::mutex> lock(mutex);
    return firstValues.size();
  }
  std::mutex mutex;
  std::vector<float> firstValues;  // guarded by mutex
  std::size_t bytes = 0;           // guarded by mutex
};

class RtlTcpTest : public ::testing::Test {
 protected:
  std::string logText() { return log.text(); }
  LogCapture log{INFO};
};

// Three buffers, each filled with its number: the order of arrival is visible.
std::vector<uint8_t> numberedBuffers(int count) {
  std::vector<uint8_t> bytes;
  // Buffer b holds kBufferLengthBytes bytes of value b, so after conversion its first value is b -
  // 128, e.g. -127 for buffer 1.
  for (int b = 1; b <= count; ++b) bytes.insert(bytes.end(), SdrDevice::kBufferLengthBytes, static_cast<uint8_t>(b));
  return bytes;
}

TEST_F(RtlTcpTest, SettingsGoToTheServerAndAgainAfterItCameBackAndTheStreamReachesTheChannels) {
  // closeFirst 1: the first connection ends after its three buffers and the next one stays open,
  // which forces one reconnect.
  RtlTcpTestServer server(numberedBuffers(3), RTLSDR_TUNER_R820T, 1);
  const std::string address = "127.0.0.1:" + std::to_string(server.port());
  // The delay function gets the failure count and returns the wait before reconnecting; 0 ms makes
  // the reconnect immediate.
  auto source = std::make_unique<RtlTcpSampleSource>(address, [](int) { return 0ms; });
  ASSERT_TRUE(source->connected());
  SdrDevice device(SdrVariant::ais(), std::move(source));
  auto owned = std::make_unique<FirstValueChannel>();
  FirstValueChannel* channel = owned.get();
  device.addChannel(std::move(owned));
  device.setSampleRate();
  device.setCenterFreq(device.centerFreqHz());
  device.setFreqCorrection(-3);
  EXPECT_EQ(device.getTunerGains().size(), 29u);
  device.setTunerGainMode();
  device.setTunerGain(496);
  device.start();

  // Codes 0x02 sample rate, 0x01 centre, 0x05 correction, 0x03 gain mode 1 and 0x04 gain 496, in
  // the order the device calls were made before start.
  const std::vector<RtlTcpTestServer::Command> expected = {
      {0x02, 288000}, {0x01, device.centerFreqHz()}, {0x05, static_cast<uint32_t>(-3)}, {0x03, 1}, {0x04, 496}};
  // The first connection ends after its recording; the second one gets the
  // same settings, then the recording again.
  ASSERT_TRUE(server.waitForCommands(1, expected.size())) << logText();
  EXPECT_EQ(server.commands(0), expected);
  EXPECT_EQ(server.commands(1), expected);
  // Six buffers: three from each connection.
  ASSERT_TRUE(waitUntil([&] { return channel->buffers() >= 6; })) << logText();
  device.cancel();

  std::lock_guard<std::mutex> lock(channel->mutex);
  // Each connection plays buffers 1, 2 and 3, so the values repeat in order and the 12-byte header
  // never reaches a channel.
  EXPECT_EQ(channel->firstValues, (std::vector<float>{-127, -126, -125, -127, -126, -125}));
  EXPECT_EQ(device.buffersDropped(), 0u);
  const std::string text = logText();
  EXPECT_NE(text.find("rtl_tcp " + address + ": connection lost: End of file"), std::string::npos) << text;
  EXPECT_NE(text.find("rtl_tcp " + address + ": reconnect in 0 s"), std::string::npos) << text;
  // One connection per attempt that succeeded: the first one and the one after the end of file.
  EXPECT_EQ(server.connections(), 2u);
}

TEST_F(RtlTcpTest, AServerThatRefusesIsRetriedUntilTheStop) {
  RefusingPort refusing;
  const std::string address = "127.0.0.1:" + std::to_string(refusing.port());
  int attempts = 0;
  std::mutex attemptsMutex;
  // failures is the count of failed attempts so far; recording it lets the test wait for three
  // retries at 1 ms each.
  auto source = std::make_unique<RtlTcpSampleSource>(address, [&](int failures) {
    std::lock_guard<std::mutex> lock(attemptsMutex);
    attempts = failures;
    return 1ms;
  });
  // The constructor tries once and does not throw when refused; the source starts unconnected.
  EXPECT_FALSE(source->connected());
  SdrDevice device(SdrVariant::ais(), std::move(source));
  device.addChannel(std::make_unique<FirstValueChannel>());
  device.setSampleRate();
  device.start();
  ASSERT_TRUE(waitUntil([&] {
    std::lock_guard<std::mutex> lock(attemptsMutex);
    return attempts >= 3;
  }));
  device.cancel();  // ends the retries: returns without an error
  const std::string text = logText();
  EXPECT_NE(text.find("WARNING  rtl_tcp " + address + ": cannot connect: Connection refused"), std::string::npos)
      << text;
}

TEST_F(RtlTcpTest, AnAddressThatIsNotHostAndPortFailsForGood) {
  try {
    // Without a colon the text is no host:port, and this fails at construction with code -1 rather
    // than being retried.
    RtlTcpSampleSource source("localhost");
    FAIL() << "no error";
  } catch (const SdrException& e) {
    EXPECT_STREQ(e.what(), "--rtltcp localhost: expected host:port");
    EXPECT_EQ(e.code(), -1);
  }
}

}  // namespace
