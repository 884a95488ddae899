// Arbitrary bytes as a Virtual Radar Server answer: read or refused with an
// exception, never a crash.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "VrsDb.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  std::map<std::string, std::shared_ptr<VrsAircraft>> table;
  try {
    VrsDb::parseAircraftList(std::string(reinterpret_cast<const char*>(data), size), table);
  } catch (const std::exception&) {
  }
  return 0;
}
