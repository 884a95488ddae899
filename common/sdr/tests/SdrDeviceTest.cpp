#include "SdrDevice.h"

#include "FakeRtlSdr.h"
#include "Log.h"
#include "SdrException.h"
#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <sstream>

namespace {

class CountingDecoder : public SdrDecoder {
 public:
  void consume(const float*, unsigned) override {}
};

// Records what the channel thread saw, under the device mutex.
class RecordingChannel : public SdrChannel {
 public:
  explicit RecordingChannel(uint32_t hz) : SdrChannel(hz, std::make_unique<CountingDecoder>()) {}
  void tune(uint32_t centreHz, uint32_t) override { tunedCentre = centreHz; }
  void processSamples(const float* values, std::size_t count) override {
    seen.assign(values, values + count);
    ++buffers;
  }
  uint32_t tunedCentre = 0;
  std::vector<float> seen;  // guarded by the device mutex
  int buffers = 0;          // guarded by the device mutex
};

class SdrDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FakeRtlSdr::reset();
    initLog();
    setLogStream(&log);
  }
  void TearDown() override { setLogStream(nullptr); }
  FakeRtlSdr& fake() { return FakeRtlSdr::instance(); }
  std::ostringstream log;
};

}  // namespace

TEST_F(SdrDeviceTest, OpenFailureNamesTheOperationAndErrno) {
  fake().openResult = -1;
  fake().openErrno = ENODEV;
  try {
    SdrDevice device(FakeRtlSdr::api(), SdrVariant::acars(), 0);
    FAIL() << "expected an exception";
  } catch (const SdrException& e) {
    EXPECT_EQ(std::string(e.what()), std::string("sdr_open(): ") + std::strerror(ENODEV));
    EXPECT_EQ(e.code(), ENODEV);
  }
  try {
    SdrDevice device(FakeRtlSdr::api(), SdrVariant::ais(), 0);
    FAIL() << "expected an exception";
  } catch (const SdrException& e) {
    EXPECT_STREQ(e.what(), "rtlsdr_open()");
  }
}

TEST_F(SdrDeviceTest, UsbStringsAndNames) {
  const UsbStrings s = SdrDevice::getDeviceUsbStrings(FakeRtlSdr::api(), SdrVariant::acars(), 0);
  EXPECT_EQ(s.manufacturer, "Fake");
  EXPECT_EQ(s.product, "Dongle");
  EXPECT_EQ(s.serial, "00001234");
  EXPECT_THROW(SdrDevice::getDeviceUsbStrings(FakeRtlSdr::api(), SdrVariant::acars(), 5), SdrException);
  EXPECT_EQ(SdrDevice::getDeviceName(FakeRtlSdr::api(), SdrVariant::ais(), 0), "Fake RTL2832U");
  try {
    SdrDevice::getDeviceName(FakeRtlSdr::api(), SdrVariant::ais(), 3);
    FAIL();
  } catch (const SdrException& e) {
    EXPECT_STREQ(e.what(), "rtlsdr_get_device_name()");
  }
}

TEST_F(SdrDeviceTest, TunerGainsAreReadOnceAndCached) {
  SdrDevice device(FakeRtlSdr::api(), SdrVariant::acars(), 0);
  EXPECT_EQ(device.getTunerGains(), (std::vector<int>{0, 9, 14, 27}));
  EXPECT_EQ(fake().getTunerGainsCalls, 2);
  device.getTunerGains();
  EXPECT_EQ(fake().getTunerGainsCalls, 2);
}

TEST_F(SdrDeviceTest, TunerGainCountMismatchOrNoneFails) {
  fake().gainsSecondCountDelta = 1;
  SdrDevice device(FakeRtlSdr::api(), SdrVariant::acars(), 0);
  EXPECT_THROW(device.getTunerGains(), SdrException);
  fake().gains.clear();
  fake().gainsSecondCountDelta = 0;
  EXPECT_THROW(device.getTunerGains(), SdrException);
}

TEST_F(SdrDeviceTest, FreqCorrectionEqualToCurrentIsNotSent) {
  SdrDevice device(FakeRtlSdr::api(), SdrVariant::acars(), 0);
  device.setFreqCorrection(0);  // the library would refuse this with -2
  EXPECT_EQ(fake().setFreqCorrectionCalls, 0);
  device.setFreqCorrection(12);
  EXPECT_EQ(device.getFreqCorrection(), 12);
  EXPECT_EQ(fake().setFreqCorrectionCalls, 1);
}

TEST_F(SdrDeviceTest, AcarsChannelsAreSortedAndRetunedToThePlan) {
  SdrDevice device(FakeRtlSdr::api(), SdrVariant::acars(), 0);
  auto* high = new RecordingChannel(131725000);
  auto* low = new RecordingChannel(131525000);
  device.addChannel(std::unique_ptr<SdrChannel>(high));
  EXPECT_EQ(device.centerFreqHz(), 131705000u);
  device.addChannel(std::unique_ptr<SdrChannel>(low));
  EXPECT_EQ(device.channels()[0]->frequencyHz(), 131525000u);
  EXPECT_EQ(device.centerFreqHz(), 131625000u);
  EXPECT_EQ(high->tunedCentre, 131625000u);
  EXPECT_EQ(low->tunedCentre, 131625000u);
  EXPECT_THROW(device.addChannel(std::make_unique<RecordingChannel>(140000000)), SdrException);
}

TEST_F(SdrDeviceTest, AisChannelsUseTheCentreHeldWhenAddedThenTheFixedOne) {
  SdrDevice device(FakeRtlSdr::api(), SdrVariant::ais(), 0);
  auto* a = new RecordingChannel(161975000);
  auto* b = new RecordingChannel(162025000);
  device.addChannel(std::unique_ptr<SdrChannel>(a));
  EXPECT_EQ(a->tunedCentre, 0u);
  device.addChannel(std::unique_ptr<SdrChannel>(b));
  EXPECT_EQ(a->tunedCentre, 162000000u);
  EXPECT_EQ(b->tunedCentre, 162000000u);
  EXPECT_EQ(device.centerFreqHz(), 162000000u);
  device.setSampleRate();
  EXPECT_EQ(fake().lastSampleRate, 288000u);
}

TEST_F(SdrDeviceTest, CallbackConvertsShortBuffersAreIgnoredAndLengthIsClamped) {
  SdrDevice device(FakeRtlSdr::api(), SdrVariant::acars(), 0);
  device.start();  // allocates the buffer; the fake read waits for cancel
  const unsigned char bytes[] = {0, 128, 255, 1};
  device.onSamples(bytes, 1);
  {
    std::lock_guard<std::mutex> lock(device.mutex());
    EXPECT_EQ(device.sampleCount(), 0u);
  }
  device.onSamples(bytes, 4);
  {
    std::lock_guard<std::mutex> lock(device.mutex());
    ASSERT_EQ(device.sampleCount(), 4u);
    EXPECT_EQ(device.samples()[0], -128.0f);
    EXPECT_EQ(device.samples()[1], 0.0f);
    EXPECT_EQ(device.samples()[2], 127.0f);
    EXPECT_EQ(device.samples()[3], -127.0f);
  }
  std::vector<unsigned char> big(SdrDevice::kBufferLengthBytes + 4096, 130);
  device.onSamples(big.data(), static_cast<uint32_t>(big.size()));
  {
    std::lock_guard<std::mutex> lock(device.mutex());
    EXPECT_EQ(device.sampleCount(), SdrDevice::kBufferLengthBytes);
  }
  device.cancel();
}

TEST_F(SdrDeviceTest, BusyChannelDropsTheBufferCountsAndReportsEveryTenSeconds) {
  SdrDevice device(FakeRtlSdr::api(), SdrVariant::acars(), 0);
  SdrDevice::Clock::time_point now{};
  device.setClock([&] { return now; });
  device.start();
  const unsigned char first[] = {200, 200};
  device.onSamples(first, 2);

  const unsigned char later[] = {10, 10, 10, 10};
  {
    std::lock_guard<std::mutex> busy(device.mutex());  // a channel still works
    device.onSamples(later, 4);                        // reported at once: 1 dropped
    now += std::chrono::seconds(5);
    device.onSamples(later, 4);
    device.onSamples(later, 4);
    EXPECT_EQ(device.sampleCount(), 2u);  // previous buffer untouched
    EXPECT_EQ(device.samples()[0], 72.0f);
  }
  EXPECT_EQ(device.buffersDropped(), 3u);
  now += std::chrono::seconds(5);
  device.onSamples(later, 4);  // not dropped, but the report interval is over
  device.cancel();

  const std::string text = log.str();
  EXPECT_NE(text.find("WARNING  SdrDevice: 1 sample buffers dropped in the last 10 s, 1 in total"), std::string::npos)
      << text;
  EXPECT_NE(text.find("WARNING  SdrDevice: 2 sample buffers dropped in the last 10 s, 3 in total"), std::string::npos)
      << text;
}

TEST_F(SdrDeviceTest, ChannelThreadsReceiveTheConvertedBuffers) {
  fake().buffersToDeliver = {{130, 126, 128, 128}};
  SdrDevice device(FakeRtlSdr::api(), SdrVariant::acars(), 0);
  auto* channel = new RecordingChannel(131550000);
  device.addChannel(std::unique_ptr<SdrChannel>(channel));
  device.start();
  waitUntil([&] {
    std::lock_guard<std::mutex> lock(device.mutex());
    return channel->buffers > 0;
  });
  device.cancel();
  EXPECT_EQ(channel->buffers, 1);
  EXPECT_EQ(channel->seen, (std::vector<float>{2, -2, 0, 0}));
  EXPECT_GE(fake().cancelCalls, 1);
}

TEST_F(SdrDeviceTest, ReadEndingByItselfIsLoggedAndCancelStillJoinsThenReports) {
  fake().readEndsByItself = true;
  SdrDevice device(FakeRtlSdr::api(), SdrVariant::acars(), 0);
  device.addChannel(std::make_unique<RecordingChannel>(131550000));
  device.start();
  while (!device.readEnded()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  try {
    device.cancel();
    FAIL() << "expected an exception";
  } catch (const SdrException& e) {
    EXPECT_EQ(std::string(e.what()).rfind("sdr_cancel()", 0), 0u);
  }
  EXPECT_FALSE(device.channels()[0]->running());
  EXPECT_NE(log.str().find("ERROR    SdrDevice: sample stream ended without cancel"), std::string::npos);
}

TEST_F(SdrDeviceTest, CancelWithoutStartFailsAndDestructorCloses) {
  {
    SdrDevice device(FakeRtlSdr::api(), SdrVariant::ais(), 0);
    try {
      device.cancel();
      FAIL();
    } catch (const SdrException& e) {
      EXPECT_STREQ(e.what(), "rtlsdr_cancel_async()");
    }
  }
  EXPECT_EQ(fake().closeCalls, 1);
}

TEST_F(SdrDeviceTest, ChannelThatHasNotTakenThePreviousBufferKeepsIt) {
  SdrDevice device(FakeRtlSdr::api(), SdrVariant::acars(), 0);
  device.addChannel(std::make_unique<RecordingChannel>(131550000));
  device.start();
  // Park the channel thread: it is woken for the next buffer but never takes it.
  device.channels()[0]->requestStop();
  device.channels()[0]->join();
  const unsigned char first[] = {200, 200};
  const unsigned char second[] = {10, 10};
  device.onSamples(first, 2);
  device.onSamples(second, 2);
  {
    std::lock_guard<std::mutex> lock(device.mutex());
    EXPECT_EQ(device.samples()[0], 72.0f);  // the first buffer is still there
  }
  EXPECT_EQ(device.buffersDropped(), 1u);
  device.cancel();
}
