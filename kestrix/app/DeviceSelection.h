#pragma once
// Listing the attached receivers and choosing one by index or serial number.

#include "RtlSdrApi.h"

#include <functional>
#include <iosfwd>
#include <optional>
#include <string>

namespace kestrix {

// " 0 mnf: Realtek prod: RTL2838UHIDIR serial: 00000001", or " 0 already in use"
// when the USB strings cannot be read.
std::string deviceLine(const RtlSdrApi& api, int index);

// "Available Devices:" and a line per device, or "No Available devices.".
void printDeviceList(const RtlSdrApi& api, std::ostream& out);

// The serial with its leading zeros removed; a serial of zeros only stays as it is.
std::string stripLeadingZeros(const std::string& serial);

// Index of the first device whose serial equals `wanted`, exactly or once both
// lose their leading zeros (00001234 matches 1234 and the other way round);
// -1 when none does. `serialOf` gives nothing for a device that cannot be read.
int findDeviceBySerial(int count, const std::function<std::optional<std::string>(int)>& serialOf,
                       const std::string& wanted);

}  // namespace kestrix
