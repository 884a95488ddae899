#pragma once
// Kestrix's entry: command line, informational requests, start-up of every
// component in order, the I/O service until SIGINT/SIGTERM, and shutdown.

#include "RtlSdrApi.h"

#include <iosfwd>

namespace kestrix {

inline constexpr const char* kBanner = "Kestrix v.20181201";

// Returns the process exit code: 0 after help, the device list, "Device not
// found." and a normal stop; 1 after an option error, a missing --freq, a
// receiver failure that retrying cannot mend and a worker thread that failed.
int runKestrix(int argc, const char* const argv[], const RtlSdrApi& api, std::ostream& out, std::ostream& err);

}  // namespace kestrix
