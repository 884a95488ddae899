/*
 * Tests the retry schedule, which errors end retrying, and the ReceiverStarter loop driven by a
 * real io_context with zero pauses. It also tests the settings openReceiver prints and the channel
 * type it builds for each demodulator, against the fake librtlsdr.
 */
#include "ReceiverStarter.h"

#include "AcarsBasebandChannel.h"
#include "AcarsChannel.h"

#include "AcarsSdrVariant.h"
#include "FakeRtlSdr.h"
#include "Log.h"
#include "RtlSdrSource.h"
#include "SdrException.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace kestrix;

TEST(ReceiverStarter, RetryDelaysGrowToThirtySeconds) {
  // Indexed by failures - 1: the sixth and later failures all cap at 30 s.
  const int expected[] = {1, 2, 4, 8, 16, 30, 30, 30};
  for (int failures = 1; failures <= 8; ++failures) {
    EXPECT_EQ(receiverRetryDelay(failures).count(), expected[failures - 1]) << failures;
  }
}

TEST(ReceiverStarter, PlanErrorsArePermanentDeviceErrorsAreNot) {
  EXPECT_TRUE(isPermanentReceiverFailure(SdrException("Freqency out of range", -1)));
  // A device error such as code 19, and any exception that is not an SdrException, is retried.
  EXPECT_FALSE(isPermanentReceiverFailure(SdrException("sdr_open(): No such device", 19)));
  EXPECT_FALSE(isPermanentReceiverFailure(std::runtime_error("x")));
}

TEST(ReceiverStarter, TransientFailuresAreRetriedUntilTheDeviceOpens) {
  FakeRtlSdr::reset();
  std::ostringstream log;
  // Captures the NOTICE line that each retry logs.
  setLogStream(&log);
  boost::asio::io_context io;
  std::ostringstream err;
  int attempts = 0;
  bool gaveUp = false;
  std::vector<int> delaysAsked;
  ReceiverStarter starter(
      io,
      [&]() -> std::unique_ptr<SdrDevice> {
        // Attempts 1 and 2 fail with code 16 (busy). The third returns a device built on the fake.
        if (++attempts < 3) throw SdrException("sdr_open(): Device or resource busy", 16);
        return std::make_unique<SdrDevice>(acarsSdrVariant(),
                                           std::make_unique<RtlSdrSource>(FakeRtlSdr::api(), acarsSdrVariant(), 0));
      },
      err, [&] { gaveUp = true; });
  starter.setDelayFunction([&](int failures) {
    delaysAsked.push_back(failures);
    // Zero pauses let io.run() go through all three attempts at once. It returns when the success
    // arms no further timer.
    return std::chrono::steady_clock::duration::zero();
  });
  starter.start();
  io.run();
  setLogStream(nullptr);
  EXPECT_EQ(attempts, 3);
  EXPECT_NE(starter.device(), nullptr);
  EXPECT_FALSE(gaveUp);
  // The delay function receives the failure count after each failure: 1, then 2.
  EXPECT_EQ(delaysAsked, (std::vector<int>{1, 2}));
  // Each failed attempt's message is printed once, followed by a newline.
  EXPECT_EQ(err.str(), "sdr_open(): Device or resource busy\nsdr_open(): Device or resource busy\n");
}

TEST(ReceiverStarter, PermanentFailureGivesUpAtOnce) {
  boost::asio::io_context io;
  std::ostringstream err;
  int attempts = 0;
  bool gaveUp = false;
  ReceiverStarter starter(
      io,
      [&]() -> std::unique_ptr<SdrDevice> {
        ++attempts;
        throw SdrException("Freqency out of range", -1);
      },
      err, [&] { gaveUp = true; });
  starter.start();
  // Returns at once: a permanent failure arms no timer, so the context has no work left.
  io.run();
  EXPECT_EQ(attempts, 1);
  EXPECT_TRUE(gaveUp);
  EXPECT_EQ(err.str(), "Freqency out of range\n");
}

TEST(ReceiverStarter, OpenReceiverPrintsTheSettingsAndStarts) {
  FakeRtlSdr::reset();
  // Gains in tenths of dB: 0, 0.9 and 49.6 dB.
  FakeRtlSdr::instance().gains = {0, 9, 496};
  ReceiverSettings settings;
  settings.frequenciesHz = {131550000};
  settings.gainDb = 49.6f;
  settings.freqCorrectionPpm = 0;
  std::ostringstream err;
  // The decoder factory returns null, since only the printed settings and the fake's calls are
  // checked.
  auto device = openReceiver(FakeRtlSdr::api(), settings, [](uint32_t) { return nullptr; }, err);
  // The gain list shows two spaces after the colon: the label ends in one, and a space precedes
  // each value. A single 131.55 MHz channel gives a 131.530 MHz centre.
  EXPECT_EQ(err.str(),
            "Supported Gains (dB):  0.0 0.9 49.6\n"
            "Freq: 131.530 MHz\n"
            "Freq Correction: 0 ppm\n"
            "Gain: 49.6 dB\n");
  // A 0 ppm correction is expected not to reach the fake.
  EXPECT_EQ(FakeRtlSdr::instance().setFreqCorrectionCalls, 0);
  EXPECT_EQ(FakeRtlSdr::instance().lastSampleRate, 1400000u);
  // Each test cancels the device it started before the device goes out of scope.
  device->cancel();
}

TEST(ReceiverStarter, OpenReceiverBuildsTheChannelOfEitherDemodulator) {
  for (AcarsDemodulator kind : {AcarsDemodulator::Standard, AcarsDemodulator::Coherent}) {
    // The fake is reset for each demodulator so the two runs share no state.
    FakeRtlSdr::reset();
    ReceiverSettings settings;
    settings.frequenciesHz = {131550000};
    settings.demodulator = kind;
    std::ostringstream err;
    auto device = openReceiver(
        FakeRtlSdr::api(), settings, [kind](uint32_t hz) { return makeAcarsDecoder(kind, hz, nullptr); }, err);
    ASSERT_EQ(device->channels().size(), 1u);
    const SdrChannel& channel = *device->channels()[0];
    if (kind == AcarsDemodulator::Standard) {
      // Standard must build an AcarsChannel, and Coherent an AcarsBasebandChannel.
      EXPECT_NE(dynamic_cast<const AcarsChannel*>(&channel), nullptr);
    } else {
      EXPECT_NE(dynamic_cast<const AcarsBasebandChannel*>(&channel), nullptr);
    }
    device->cancel();
  }
}

TEST(ReceiverStarter, OpenReceiverWithoutGainIsAuto) {
  FakeRtlSdr::reset();
  ReceiverSettings settings;
  settings.frequenciesHz = {131525000, 131725000};
  std::ostringstream err;
  auto device = openReceiver(FakeRtlSdr::api(), settings, [](uint32_t) { return nullptr; }, err);
  // Two channels 200 kHz apart give a centre at their midpoint, 131.625 MHz. With no gainDb, auto
  // gain is reported.
  EXPECT_NE(err.str().find("Freq: 131.625 MHz\n"), std::string::npos);
  EXPECT_NE(err.str().find("Gain: Auto\n"), std::string::npos);
  device->cancel();
}
