#include "SdrDevice.h"

#include "FakeRtlSdr.h"
#include "FileSampleSource.h"
#include "Log.h"
#include "RtlSdrSource.h"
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

SampleBuffer cu8(const unsigned char* bytes, std::size_t count) { return {SampleFormat::kCu8, bytes, count}; }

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
  // The scripted dongle, through the real librtlsdr path.
  static std::unique_ptr<SampleSource> dongle() {
    return std::make_unique<RtlSdrSource>(FakeRtlSdr::api(), SdrVariant::ais(), 0);
  }
  std::ostringstream log;
};

}  // namespace

TEST_F(SdrDeviceTest, OpenFailureNamesTheOperation) {
  fake().openResult = -1;
  fake().openErrno = ENODEV;
  try {
    RtlSdrSource source(FakeRtlSdr::api(), SdrVariant::ais(), 0);
    FAIL() << "expected an exception";
  } catch (const SdrException& e) {
    EXPECT_STREQ(e.what(), "rtlsdr_open()");
  }
}

TEST_F(SdrDeviceTest, UsbStringsAndNames) {
  const UsbStrings s = RtlSdrSource::usbStrings(FakeRtlSdr::api(), SdrVariant::ais(), 0);
  EXPECT_EQ(s.manufacturer, "Fake");
  EXPECT_EQ(s.product, "Dongle");
  EXPECT_EQ(s.serial, "00001234");
  EXPECT_THROW(RtlSdrSource::usbStrings(FakeRtlSdr::api(), SdrVariant::ais(), 5), SdrException);
  EXPECT_EQ(RtlSdrSource::deviceName(FakeRtlSdr::api(), SdrVariant::ais(), 0), "Fake RTL2832U");
  try {
    RtlSdrSource::deviceName(FakeRtlSdr::api(), SdrVariant::ais(), 3);
    FAIL();
  } catch (const SdrException& e) {
    EXPECT_STREQ(e.what(), "rtlsdr_get_device_name()");
  }
}

TEST_F(SdrDeviceTest, TunerGainsAreReadOnceAndCached) {
  SdrDevice device(SdrVariant::ais(), dongle());
  EXPECT_EQ(device.getTunerGains(), (std::vector<int>{0, 9, 14, 27}));
  EXPECT_EQ(fake().getTunerGainsCalls, 2);
  device.getTunerGains();
  EXPECT_EQ(fake().getTunerGainsCalls, 2);
}

TEST_F(SdrDeviceTest, TunerGainCountMismatchOrNoneFails) {
  fake().gainsSecondCountDelta = 1;
  SdrDevice device(SdrVariant::ais(), dongle());
  EXPECT_THROW(device.getTunerGains(), SdrException);
  fake().gains.clear();
  fake().gainsSecondCountDelta = 0;
  EXPECT_THROW(device.getTunerGains(), SdrException);
}

TEST_F(SdrDeviceTest, FreqCorrectionEqualToCurrentIsNotSent) {
  SdrDevice device(SdrVariant::ais(), dongle());
  device.setFreqCorrection(0);  // the library would refuse this with -2
  EXPECT_EQ(fake().setFreqCorrectionCalls, 0);
  device.setFreqCorrection(12);
  EXPECT_EQ(device.getFreqCorrection(), 12);
  EXPECT_EQ(fake().setFreqCorrectionCalls, 1);
}

TEST_F(SdrDeviceTest, AisChannelsUseTheCentreHeldWhenAddedThenTheFixedOne) {
  SdrDevice device(SdrVariant::ais(), dongle());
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
  SdrDevice device(SdrVariant::ais(), dongle());
  device.start();  // allocates the buffer; the fake read waits for cancel
  const unsigned char bytes[] = {0, 128, 255, 1};
  device.onSamples(cu8(bytes, 1));
  {
    std::lock_guard<std::mutex> lock(device.mutex());
    EXPECT_EQ(device.sampleCount(), 0u);
  }
  device.onSamples(cu8(bytes, 4));
  {
    std::lock_guard<std::mutex> lock(device.mutex());
    ASSERT_EQ(device.sampleCount(), 4u);
    EXPECT_EQ(device.samples()[0], -128.0f);
    EXPECT_EQ(device.samples()[1], 0.0f);
    EXPECT_EQ(device.samples()[2], 127.0f);
    EXPECT_EQ(device.samples()[3], -127.0f);
  }
  std::vector<unsigned char> big(SdrDevice::kBufferLengthBytes + 4096, 130);
  device.onSamples(cu8(big.data(), static_cast<uint32_t>(big.size())));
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
  SdrDevice device(SdrVariant::ais(), dongle());
  device.addChannel(std::make_unique<RecordingChannel>(131550000));
  SdrDevice::Clock::time_point now{};
  device.setClock([&] { return now; });
  device.start();
  device.channels()[0]->requestStop();
  device.channels()[0]->join();

  for (uint32_t i = 0; i < SdrDevice::kRingBuffers; ++i) {
    const unsigned char bytes[] = {static_cast<unsigned char>(100 + i), 0};
    device.onSamples(cu8(bytes, 2));
  }
  EXPECT_EQ(device.buffersDropped(), 0u);
  const unsigned char later[] = {10, 10, 10, 10};
  device.onSamples(cu8(later, 4));  // reported at once: 1 dropped
  now += std::chrono::seconds(5);
  device.onSamples(cu8(later, 4));
  device.onSamples(cu8(later, 4));
  EXPECT_EQ(device.buffersDropped(), 3u);
  {
    std::lock_guard<std::mutex> lock(device.mutex());
    ASSERT_EQ(device.buffersWritten(), SdrDevice::kRingBuffers);
    for (uint64_t n = 0; n < SdrDevice::kRingBuffers; ++n) {
      EXPECT_EQ(device.samples(n)[0], static_cast<float>(n) - 28.0f) << n;  // untouched by the drops
    }
  }
  now += std::chrono::seconds(5);
  device.onSamples(cu8(later, 4));  // the report interval is over: the two since are reported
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
  SdrDevice device(SdrVariant::ais(), dongle());
  auto* slow = new RecordingChannel(131550000);
  auto* quick = new RecordingChannel(131725000);
  slow->hold = true;
  device.addChannel(std::unique_ptr<SdrChannel>(slow));
  device.addChannel(std::unique_ptr<SdrChannel>(quick));
  device.start();
  const int count = static_cast<int>(SdrDevice::kRingBuffers);
  for (int i = 0; i < count; ++i) {
    const unsigned char bytes[] = {static_cast<unsigned char>(i), 0};
    device.onSamples(cu8(bytes, 2));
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
  SdrDevice device(SdrVariant::ais(), dongle());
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
  SdrDevice device(SdrVariant::ais(), dongle());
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
    EXPECT_STREQ(e.what(), "rtlsdr_cancel_async()");
  }
  EXPECT_FALSE(device.channels()[0]->running());
  EXPECT_NE(log.str().find("ERROR    SdrDevice: sample stream ended without cancel"), std::string::npos);
  std::lock_guard<std::mutex> lock(channel->mutex);
  EXPECT_EQ(channel->firstValues, (std::vector<float>{-128, -127, -126, -125, -124}));
}

TEST_F(SdrDeviceTest, CancelWithoutStartFailsAndDestructorCloses) {
  {
    SdrDevice device(SdrVariant::ais(), dongle());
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

namespace {

// A source that plays its buffers, then ends its stream the way a case asks.
class ScriptedSource : public SampleSource {
 public:
  enum class End { kReturnsZero, kFails, kCannotStart };
  ScriptedSource(bool finite, End end) : finite_(finite), end_(end) {}

  std::string name() const override { return "scripted"; }
  bool finite() const override { return finite_; }
  void setSampleRateHz(uint32_t) override {}
  void setCenterFreqHz(uint32_t) override {}
  uint32_t centerFreqHz() override { return 0; }
  void setFreqCorrectionPpm(int) override {}
  int freqCorrectionPpm() override { return 0; }
  std::vector<int> tunerGainsTenthsDb() override { return {0}; }
  void setManualGainMode() override {}
  void setGainTenthsDb(int) override {}

  int runStream(SampleSink& sink, std::size_t) override {
    if (end_ == End::kCannotStart) throw SdrException("scripted: cannot start", 5);
    for (unsigned char first : {10, 20}) {
      const unsigned char bytes[] = {first, 0};
      sink.onSamples({SampleFormat::kCu8, bytes, sizeof bytes});
    }
    return end_ == End::kFails ? -1 : 0;
  }
  void stopStream() override {}

 private:
  bool finite_;
  End end_;
};

}  // namespace

// However a source's stream ends, the channels finish what it delivered and
// stop; only an end that a live source should not have is an error.
TEST_F(SdrDeviceTest, AnyEndOfTheStreamDrainsTheChannelsAndOnlyAnUnexpectedOneIsAnError) {
  using End = ScriptedSource::End;
  struct Case {
    bool finite;
    End end;
    std::size_t buffers;
    const char* error;  // nullptr: no ERROR line
  };
  const Case cases[] = {
      {true, End::kReturnsZero, 2, nullptr},
      {false, End::kReturnsZero, 2, "ERROR    SdrDevice: sample stream ended without cancel (device removed?)"},
      {true, End::kFails, 2, "ERROR    SdrDevice: rtlsdr_read_async()"},
      {false, End::kCannotStart, 0, "ERROR    SdrDevice: scripted: cannot start"},
  };
  for (const Case& c : cases) {
    log.str("");
    SdrDevice device(SdrVariant::ais(), std::make_unique<ScriptedSource>(c.finite, c.end));
    auto owned = std::make_unique<RecordingChannel>(161975000);
    RecordingChannel* channel = owned.get();
    device.addChannel(std::move(owned));
    device.start();
    ASSERT_TRUE(waitUntil([&] { return device.streamDrained(); })) << c.buffers;
    EXPECT_THROW(device.cancel(), SdrException);  // nothing left to cancel
    {
      std::lock_guard<std::mutex> lock(channel->mutex);
      EXPECT_EQ(channel->firstValues.size(), c.buffers);
    }
    const std::string text = log.str();
    if (c.error == nullptr) {
      EXPECT_EQ(text.find("ERROR"), std::string::npos) << text;
    } else {
      EXPECT_NE(text.find(c.error), std::string::npos) << text;
    }
  }
}
