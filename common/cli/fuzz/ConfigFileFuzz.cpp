// Configuration file reader: any bytes give options or a ConfigFileError.
#include "ConfigFile.h"

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace po = boost::program_options;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Built once and reused for every input. It declares the same kinds of options the reader
  // handles: a single value, a composing list, and a switch.
  static const po::options_description options = [] {
    po::options_description o("Program options");
    o.add_options()
      ("config", po::value<std::string>(), "file")
      ("freq", po::value<std::vector<uint32_t>>()->multitoken()->composing(), "Hz")
      ("gain", po::value<float>(), "dB")
      ("udp", po::value<std::string>(), "address")
      ("no-console", "switch");
    return o;
  }();
  // The input bytes are used as file text exactly as given, NUL and non-text bytes included.
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  po::variables_map vm;
  // notify runs as well, so conversions and checks after the store are exercised too.
  // ConfigFileError derives from po::error, so every expected refusal is caught. Anything else
  // escapes to the fuzzer.
  try {
    storeConfigFile(in, "fuzz.conf", options, vm);
    po::notify(vm);
  } catch (const po::error&) {
  }
  return 0;
}
