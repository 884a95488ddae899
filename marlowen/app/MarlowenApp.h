#pragma once
// Entry of the AIS program: start-up line, options, device listing or the
// receive run, exit status.
//
// The device library and the console streams come in through the
// environment so the whole sequence runs in tests with a scripted library.

#include "RtlSdrApi.h"

#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

namespace boost::asio {
class io_context;
}

struct MarlowenEnvironment {
  // Loads the device library; may throw SdrException.
  std::function<const RtlSdrApi&()> loadApi;
  std::ostream* out = nullptr;  // help, device list
  std::ostream* err = nullptr;  // option errors, receiver settings, exception texts
  // Called once the receiver runs (after the signal set is registered); tests
  // use it to stop the I/O service. Empty in the program.
  std::function<void(boost::asio::io_context&)> onRunning;
};

// Returns the process exit status: 1 for an option error, a device that
// cannot be opened or set up, an error while receiving and a worker thread
// that failed; otherwise 0.
int marlowenMain(const std::vector<std::string>& args, const MarlowenEnvironment& env);

// The channels of the AIS band.
constexpr char kChannelALetter = 'A';
constexpr unsigned kChannelAHz = 161975000;
constexpr char kChannelBLetter = 'B';
constexpr unsigned kChannelBHz = 162025000;
