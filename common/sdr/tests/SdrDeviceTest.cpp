#include "SdrDevice.h"

#include "FakeRtlSdr.h"
#include "FileSampleSource.h"
#include "Log.h"
#include "SdrException.h"
#include "TempDir.h"
#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <cstring>
#include <sstream>
#include <cstdio>
#include <fstream>

#include <unistd.h>

namespace {

class CountingDecoder : public SdrDecoder {
 public:
  void consume(const float*, unsigned) override {}
};

// Records what the channel thread saw. While `hold` is set, the channel
// stalls inside processSamples (a decoder that is late) until it is cleared.
class RecordingChannel : public SdrChannel {
 public:
  explicit RecordingChannel(uint32_t hz) : SdrChannel(hz, std::make_unique<CountingDecoder>()) {}
  void tune(uint32_t centreHz, uint32_t) override { tunedCentre = centreHz; }
  void processSamples(const float* values, std::size_t count) override {
    std::unique_lock<std::mutex> lock(mutex);
    seen.assign(values, values + count);
    firstValues.push_back(count > 0 ? values[0] : 0.0f);
    ++buffers;
    changed.notify_all();
    changed.wait(lock, [this] { return !hold; });
  }
  void release() {
    std::lock_guard<std::mutex> lock(mutex);
    hold = false;
    changed.notify_all();
  }
  bool waitForBuffers(int n) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(10), [&] { return buffers >= n; });
  }
  uint32_t tunedCentre = 0;
  std::mutex mutex;
  std::condition_variable changed;
  bool hold = false;              // guarded by mutex
  std::vector<float> seen;        // guarded by mutex
  std::vector<float> firstValues;  // guarded by mutex: the first sample of each buffer, in order
  int buffers = 0;                // guarded by mutex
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

// A channel that never takes another buffer: the ring fills, then every
// further buffer is dropped, counted, reported at most every 10 s, and the
// total is logged at stop.
TEST_F(SdrDeviceTest, FullRingDropsTheBufferCountsAndReportsEveryTenSecondsAndAtStop) {
  SdrDevice device(FakeRtlSdr::api(), SdrVariant::acars(), 0);
  device.addChannel(std::make_unique<RecordingChannel>(131550000));
  SdrDevice::Clock::time_point now{};
  device.setClock([&] { return now; });
  device.start();
  device.channels()[0]->requestStop();
  device.channels()[0]->join();

  for (uint32_t i = 0; i < SdrDevice::kRingBuffers; ++i) {
    const unsigned char bytes[] = {static_cast<unsigned char>(100 + i), 0};
    device.onSamples(bytes, 2);
  }
  EXPECT_EQ(device.buffersDropped(), 0u);
  const unsigned char later[] = {10, 10, 10, 10};
  device.onSamples(later, 4);  // reported at once: 1 dropped
  now += std::chrono::seconds(5);
  device.onSamples(later, 4);
  device.onSamples(later, 4);
  EXPECT_EQ(device.buffersDropped(), 3u);
  {
    std::lock_guard<std::mutex> lock(device.mutex());
    ASSERT_EQ(device.buffersWritten(), SdrDevice::kRingBuffers);
    for (uint64_t n = 0; n < SdrDevice::kRingBuffers; ++n) {
      EXPECT_EQ(device.samples(n)[0], static_cast<float>(n) - 28.0f) << n;  // untouched by the drops
    }
  }
  now += std::chrono::seconds(5);
  device.onSamples(later, 4);  // the report interval is over: the two since are reported
  device.cancel();

  const std::string text = log.str();
  EXPECT_NE(text.find("WARNING  SdrDevice: 1 sample buffers dropped in the last 10 s, 1 in total"), std::string::npos)
      << text;
  EXPECT_NE(text.find("WARNING  SdrDevice: 3 sample buffers dropped in the last 10 s, 4 in total"), std::string::npos)
      << text;
  EXPECT_NE(text.find("WARNING  SdrDevice: 4 sample buffers dropped since start, of 20 received"), std::string::npos)
      << text;
}

// A decoder that is late by a moment (here: until released) catches up
// through the ring: every buffer reaches it once, in order, none is dropped.
TEST_F(SdrDeviceTest, StalledChannelCatchesUpWithoutLosingABuffer) {
  SdrDevice device(FakeRtlSdr::api(), SdrVariant::acars(), 0);
  auto* slow = new RecordingChannel(131550000);
  auto* quick = new RecordingChannel(131725000);
  slow->hold = true;
  device.addChannel(std::unique_ptr<SdrChannel>(slow));
  device.addChannel(std::unique_ptr<SdrChannel>(quick));
  device.start();
  const int count = static_cast<int>(SdrDevice::kRingBuffers);
  for (int i = 0; i < count; ++i) {
    const unsigned char bytes[] = {static_cast<unsigned char>(i), 0};
    device.onSamples(bytes, 2);
  }
  ASSERT_TRUE(quick->waitForBuffers(count));  // the other channel does not wait for the slow one
  slow->release();
  ASSERT_TRUE(slow->waitForBuffers(count));
  device.cancel();
  EXPECT_EQ(device.buffersDropped(), 0u);
  std::vector<float> expected;
  for (int i = 0; i < count; ++i) expected.push_back(static_cast<float>(i) - 128.0f);
  std::lock_guard<std::mutex> lock(slow->mutex);
  EXPECT_EQ(slow->firstValues, expected);
  EXPECT_EQ(log.str().find("dropped"), std::string::npos) << log.str();
}

TEST_F(SdrDeviceTest, ChannelThreadsReceiveTheConvertedBuffers) {
  fake().buffersToDeliver = {{130, 126, 128, 128}};
  SdrDevice device(FakeRtlSdr::api(), SdrVariant::acars(), 0);
  auto* channel = new RecordingChannel(131550000);
  device.addChannel(std::unique_ptr<SdrChannel>(channel));
  device.start();
  ASSERT_TRUE(channel->waitForBuffers(1));
  device.cancel();
  std::lock_guard<std::mutex> lock(channel->mutex);
  EXPECT_EQ(channel->buffers, 1);
  EXPECT_EQ(channel->seen, (std::vector<float>{2, -2, 0, 0}));
  EXPECT_GE(fake().cancelCalls, 1);
}

TEST_F(SdrDeviceTest, ReadEndingByItselfIsLoggedAndCancelStillJoinsThenReports) {
  fake().readEndsByItself = true;
  // The channel is still busy with the first buffer when the stream ends: it
  // finishes every buffer in the ring before it stops.
  for (int i = 0; i < 5; ++i) fake().buffersToDeliver.push_back({static_cast<unsigned char>(i), 0});
  SdrDevice device(FakeRtlSdr::api(), SdrVariant::acars(), 0);
  auto* channel = new RecordingChannel(131550000);
  channel->hold = true;
  device.addChannel(std::unique_ptr<SdrChannel>(channel));
  device.start();
  ASSERT_TRUE(channel->waitForBuffers(1));
  ASSERT_TRUE(waitUntil([&] { return device.readEnded(); }));
  channel->release();
  try {
    device.cancel();
    FAIL() << "expected an exception";
  } catch (const SdrException& e) {
    EXPECT_EQ(std::string(e.what()).rfind("sdr_cancel()", 0), 0u);
  }
  EXPECT_FALSE(device.channels()[0]->running());
  EXPECT_NE(log.str().find("ERROR    SdrDevice: sample stream ended without cancel"), std::string::npos);
  std::lock_guard<std::mutex> lock(channel->mutex);
  EXPECT_EQ(channel->firstValues, (std::vector<float>{-128, -127, -126, -125, -124}));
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


// A recording is read much faster than a channel works: the read waits for a
// free slot of the ring instead of dropping, so every buffer arrives in order.
TEST_F(SdrDeviceTest, ARecordingWaitsForALateChannelInsteadOfDropping) {
  const TempDir dir("sdr_recording");
  const std::string path = dir.file("recording.cu8");
  const int bufferCount = 40;
  {
    std::ofstream out(path, std::ios::binary);
    for (int b = 0; b < bufferCount; ++b) {
      out << std::string(SdrDevice::kBufferLengthBytes, static_cast<char>(b + 1));
    }
    out << "xyz";  // an odd tail: one whole pair is played, the half pair left out
  }
  SdrDevice device(SdrVariant::ais(), std::make_unique<FileSampleSource>(path, false));
  auto owned = std::make_unique<RecordingChannel>(161975000);
  RecordingChannel* channel = owned.get();
  channel->hold = true;
  device.addChannel(std::move(owned));
  device.setSampleRate();
  device.start();
  // The channel sits on the first buffer while the read fills the ring.
  ASSERT_TRUE(waitUntil([&] {
    std::lock_guard<std::mutex> lock(device.mutex());
    return device.buffersWritten() == SdrDevice::kRingBuffers;
  }));
  channel->release();
  ASSERT_TRUE(waitUntil([&] { return device.streamDrained(); }));

  EXPECT_EQ(device.buffersDropped(), 0u);
  std::lock_guard<std::mutex> lock(channel->mutex);
  ASSERT_EQ(channel->firstValues.size(), static_cast<std::size_t>(bufferCount + 1));
  for (int b = 0; b < bufferCount; ++b) EXPECT_EQ(channel->firstValues[b], static_cast<float>(b + 1 - 128)) << b;
  EXPECT_EQ(channel->seen, (std::vector<float>{'x' - 128.0f, 'y' - 128.0f}));
  EXPECT_EQ(log.str().find("ERROR"), std::string::npos) << log.str();
}

TEST_F(SdrDeviceTest, AMissingRecordingIsAnErrorThatRetryingCannotMend) {
  try {
    FileSampleSource source("/nonexistent/recording.cu8", false);
    FAIL() << "no error";
  } catch (const SdrException& e) {
    EXPECT_EQ(std::string(e.what()), std::string("--input-file /nonexistent/recording.cu8: ") + std::strerror(ENOENT));
    EXPECT_EQ(e.code(), -1);
  }
}
