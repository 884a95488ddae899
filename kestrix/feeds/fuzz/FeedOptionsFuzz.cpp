// Any option value for any of the eight feed options: parsing never crashes,
// a value that parses has a port in range and a display name.
#include <boost/program_options/variables_map.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "FeedSpec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string& option = feedOptionNames()[data[0] % feedOptionNames().size()];
  const std::string value(reinterpret_cast<const char*>(data + 1), size - 1);

  std::string error;
  if (const auto spec = parseFeedValue(option, value, error)) {
    if (spec->port > 65535) std::abort();
    if (feedName(*spec).empty()) std::abort();
  } else if (error.empty()) {
    std::abort();
  }

  namespace po = boost::program_options;
  po::variables_map vm;
  vm.insert({option, po::variable_value(boost::any(std::vector<std::string>{value, value}), false)});
  std::vector<FeedSpec> specs;
  std::ostringstream out;
  const int result = parseFeedOptions(vm, specs, out);
  if ((result == 0) != (specs.size() == 2)) std::abort();
  return 0;
}
