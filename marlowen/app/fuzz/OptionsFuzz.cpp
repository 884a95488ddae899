// Fuzz target: any command line must parse or be rejected, never crash.
// Input: arguments separated by zero bytes.
#include "MarlowenOptions.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> args{"marlowen"};
  std::string current;
  for (size_t i = 0; i < size && args.size() < 64; ++i) {
    if (data[i] == 0) {
      args.push_back(current);
      current.clear();
    } else {
      current += static_cast<char>(data[i]);
    }
  }
  args.push_back(current);
  MarlowenOptions options;
  std::string error;
  if (parseMarlowenOptions(args, options, error)) {
    if (options.udp) {
      UdpAddress address;
      parseUdpAddress(*options.udp, address);
    }
    if (options.gain) gainTenths(*options.gain);
  }
  return 0;
}
