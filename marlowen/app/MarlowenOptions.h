#pragma once
// Command line of the AIS program.
//
// Parsing is separate from acting on the options so it can be tested and
// fuzzed without a device or sockets.

#include <boost/program_options/options_description.hpp>

#include "AisDemodulator.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct MarlowenOptions {
  bool help = false;
  bool version = false;
  bool deviceList = false;
  std::optional<unsigned> deviceIndex;
  std::optional<float> gain;  // dB, held in single precision
  bool agc = false;           // accepted; the tuner's own gain control stays as it is
  std::optional<int> freqCorrection;
  std::optional<unsigned> net;
  std::optional<std::string> udp;
  std::vector<std::string> mqtt;  // broker URLs (MqttUrl.h)
  std::optional<unsigned> metricsPort;  // GET /metrics listener; 0: any free port
  bool noConsole = false;
  bool verbose = false;
  std::optional<std::string> inputFile;  // a .cu8 recording, "-": standard input
  bool realtime = false;                  // play the recording at its sample rate
  std::optional<std::string> rtltcp;      // host:port of an rtl_tcp server
  bool noArguments = false;  // the command line was empty
  AisDemodulator demodulator = AisDemodulator::kCoherent;
};

// The option table under the caption "Program options".
boost::program_options::options_description marlowenOptionsDescription();

// Parses argv (argv[0] is the program name). Returns false with the parser's
// message in `error` when the command line is malformed.
bool parseMarlowenOptions(const std::vector<std::string>& args, MarlowenOptions& options, std::string& error);

// "--udp" text split into host and port. Messages match the program's texts.
enum class UdpAddressError { kNone, kInvalidAddress, kInvalidPort };
struct UdpAddress {
  std::string host;
  uint16_t port = 0;
};
UdpAddressError parseUdpAddress(const std::string& text, UdpAddress& address);

// Tuner gain in tenths of dB for a --gain value: floor(gain × 10), the product
// taken in double precision from the single-precision value.
int gainTenths(float gainDb);
