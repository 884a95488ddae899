// Kestrix's device variant on the scripted librtlsdr: the channel plan picks
// the centre as channels are added, and errors carry the errno text.
#include "AcarsSdrVariant.h"

#include "FakeRtlSdr.h"
#include "RtlSdrSource.h"
#include "SdrDevice.h"
#include "SdrException.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace {

class TunedChannel : public SdrChannel {
 public:
  // No decoder; tune() only records the centre, so the test can see which centre the device pushed
  // to each channel.
  explicit TunedChannel(uint32_t hz) : SdrChannel(hz, nullptr) {}
  void tune(uint32_t centreHz, uint32_t) override { tunedCentre = centreHz; }
  void processSamples(const float*, std::size_t) override {}
  uint32_t tunedCentre = 0;
};

class AcarsSdrVariantTest : public ::testing::Test {
 protected:
  // Resets the scripted library, so results set by one test do not leak into the next.
  void SetUp() override { FakeRtlSdr::reset(); }
};

TEST_F(AcarsSdrVariantTest, ChannelsAreSortedAndRetunedToThePlan) {
  SdrDevice device(acarsSdrVariant(), std::make_unique<RtlSdrSource>(FakeRtlSdr::api(), acarsSdrVariant(), 0));
  auto* high = new TunedChannel(131725000);
  auto* low = new TunedChannel(131525000);
  device.addChannel(std::unique_ptr<SdrChannel>(high));
  // A single channel at 131725000 gets the centre 131705000, 20 kHz below it.
  EXPECT_EQ(device.centerFreqHz(), 131705000u);
  device.addChannel(std::unique_ptr<SdrChannel>(low));
  EXPECT_EQ(device.channels()[0]->frequencyHz(), 131525000u);
  // With the second channel the list is sorted by frequency and the centre becomes the midpoint
  // 131625000, to which both channels are retuned.
  EXPECT_EQ(device.centerFreqHz(), 131625000u);
  EXPECT_EQ(high->tunedCentre, 131625000u);
  EXPECT_EQ(low->tunedCentre, 131625000u);
  try {
    // 140000000 is too far from 131525000 for one centre, so the plan fails and the device then
    // reports centre 0.
    device.addChannel(std::make_unique<TunedChannel>(140000000));
    FAIL() << "expected an exception";
  } catch (const SdrException& e) {
    EXPECT_STREQ(e.what(), "Freqency out of range");
    EXPECT_EQ(e.code(), -1);
  }
  EXPECT_EQ(device.centerFreqHz(), 0u);
}

TEST_F(AcarsSdrVariantTest, OpenFailureNamesTheOperationAndErrno) {
  FakeRtlSdr::instance().openResult = -1;
  FakeRtlSdr::instance().openErrno = ENODEV;
  try {
    RtlSdrSource source(FakeRtlSdr::api(), acarsSdrVariant(), 0);
    FAIL() << "expected an exception";
  } catch (const SdrException& e) {
    // The message is the operation name followed by the strerror text, and code() returns the
    // errno itself.
    EXPECT_EQ(std::string(e.what()), std::string("sdr_open(): ") + std::strerror(ENODEV));
    EXPECT_EQ(e.code(), ENODEV);
  }
}

}  // namespace
