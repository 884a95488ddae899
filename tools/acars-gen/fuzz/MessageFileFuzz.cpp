// Fuzz target: the generator's message list parser, and encoding of whatever
// it accepts.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "MessageFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  try {
    for (const acarsgen::MessageSpec& m : acarsgen::parseMessages(in)) {
      acarsgen::encodeTransmission(m.block);
      acarsgen::expectedFields(m.block);
    }
  } catch (const acarsgen::MessageFileError&) {
  }
  return 0;
}
