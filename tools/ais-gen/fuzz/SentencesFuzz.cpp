// Fuzz target: any text given to the generator as sentences is read or
// skipped, never a crash.
#include "AisMessage.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto result = readSentences(std::string(reinterpret_cast<const char*>(data), size));
  for (const auto& m : result.messages) {
    if (m.bits.size() % 6 > 6) return 1;  // keeps the result alive
  }
  return 0;
}
