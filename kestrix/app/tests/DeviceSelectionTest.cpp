/*
 * Checks serial matching in findDeviceBySerial and the text printDeviceList writes, against the
 * fake librtlsdr.
 */
#include "DeviceSelection.h"

#include "FakeRtlSdr.h"

#include <gtest/gtest.h>

#include <sstream>

using kestrix::findDeviceBySerial;

TEST(DeviceSelection, SerialMatchingIgnoresLeadingZerosBothWays) {
  struct Case {
    std::vector<std::optional<std::string>> serials;
    std::string wanted;
    int index;
  };
  // Each case gives the serials the lookup sees (nullopt where one cannot be read), the serial
  // asked for, and the index expected, with -1 meaning none. Leading zeros are dropped on both
  // sides before comparing.
  const Case cases[] = {
      {{"00001234"}, "00001234", 0},
      {{"1234"}, "00001234", 0},
      {{"00001234"}, "1234", 0},
      {{"0000"}, "0000", 0},
      {{"0000"}, "0", -1},        // zeros only are not stripped
      {{"777", "00000777"}, "0777", 0},
      {{std::nullopt, "42"}, "042", 1},  // a busy device is skipped
      {{"1234"}, "12340", -1},
      {{}, "1", -1},
  };
  for (const auto& c : cases) {
    // The lambda hands out the case's serials by index, standing for the devices the real lookup
    // would query.
    const int found = findDeviceBySerial(
        static_cast<int>(c.serials.size()), [&](int i) { return c.serials[i]; }, c.wanted);
    EXPECT_EQ(found, c.index) << c.wanted;
  }
}

TEST(DeviceSelection, DeviceListLines) {
  FakeRtlSdr::reset();
  FakeRtlSdr::instance().deviceCount = 2;
  FakeRtlSdr::instance().serials = {"00000001"};  // the second cannot be read
  std::ostringstream out;
  kestrix::printDeviceList(FakeRtlSdr::api(), out);
  // A device whose serial cannot be read is listed as already in use. With zero devices, a single
  // line replaces the heading.
  EXPECT_EQ(out.str(), "Available Devices:\n 0 mnf: Fake prod: Dongle serial: 00000001\n 1 already in use\n");

  FakeRtlSdr::instance().deviceCount = 0;
  std::ostringstream none;
  kestrix::printDeviceList(FakeRtlSdr::api(), none);
  EXPECT_EQ(none.str(), "No Available devices.\n");
}
