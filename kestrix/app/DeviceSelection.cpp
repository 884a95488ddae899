/*
 * Formats the device list and finds a device by serial number. deviceLine reads a device's USB
 * strings through RtlSdrSource and reports any SdrException as "already in use". printDeviceList
 * prints one such line per counted device. findDeviceBySerial gets each serial through a callback
 * that returns nothing for an unreadable device, and compares both exactly and after
 * stripLeadingZeros.
 */
#include "DeviceSelection.h"

#include "AcarsSdrVariant.h"
#include "RtlSdrSource.h"

#include <cstdio>
#include <ostream>

namespace kestrix {

std::string deviceLine(const RtlSdrApi& api, int index) {
  char prefix[16];
  // %2d right-aligns the index in two columns, so 3 becomes " 3"; an index of 100 or more just
  // widens the field.
  std::snprintf(prefix, sizeof prefix, "%2d", index);
  try {
    const UsbStrings s = RtlSdrSource::usbStrings(api, acarsSdrVariant(), index);
    return std::string(prefix) + " mnf: " + s.manufacturer + " prod: " + s.product + " serial: " + s.serial;
  } catch (const SdrException&) {
    return std::string(prefix) + " already in use";
  }
}

void printDeviceList(const RtlSdrApi& api, std::ostream& out) {
  const int count = RtlSdrSource::deviceCount(api);
  if (count <= 0) {
    out << "No Available devices." << std::endl;
    return;
  }
  out << "Available Devices:" << std::endl;
  for (int i = 0; i < count; ++i) out << deviceLine(api, i) << std::endl;
}

std::string stripLeadingZeros(const std::string& serial) {
  const auto first = serial.find_first_not_of('0');
  // Without this, an all-zero or empty serial would reach substr(npos), which throws
  // std::out_of_range; "0000" is returned as it is.
  if (first == std::string::npos) return serial;
  return serial.substr(first);
}

int findDeviceBySerial(int count, const std::function<std::optional<std::string>(int)>& serialOf,
                       const std::string& wanted) {
  const std::string strippedWanted = stripLeadingZeros(wanted);
  for (int i = 0; i < count; ++i) {
    const std::optional<std::string> serial = serialOf(i);
    if (!serial) continue;
    // Wanted "1234" matches serial "00001234", because both strip to "1234"; the first matching
    // index wins.
    if (*serial == wanted || stripLeadingZeros(*serial) == strippedWanted) return i;
  }
  return -1;
}

}  // namespace kestrix
