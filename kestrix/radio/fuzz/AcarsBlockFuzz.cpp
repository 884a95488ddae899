// Fuzz target: the input is the demodulated bit stream, each byte sent least
// significant bit first (so an ACARS transmission's own bytes are a valid
// input). Every delivered block must respect the field rules.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "AcarsBlockDecoder.h"
#include "MskDemodulator.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MskDemodulator demodulator;
  AcarsBlockDecoder decoder(&demodulator);
  for (size_t i = 0; i < size; ++i) {
    for (int bit = 0; bit < 8; ++bit) {
      if (!decoder.pushBit((data[i] >> bit) & 1u)) continue;
      const Message& m = decoder.message();
      if (m.label.size() != 2 || m.msgno.size() > 4 || m.flightid.size() > 6 || m.addr.size() > 7) std::abort();
      for (char c : m.text) {
        if (static_cast<unsigned char>(c) < 0x20 && c != '\r' && c != '\n') std::abort();
      }
    }
  }
  return 0;
}
