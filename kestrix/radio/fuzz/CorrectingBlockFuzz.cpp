// Fuzz target: the bits after a sync, each byte sent least significant bit
// first (so the bytes after SOH of a transmission are a valid input), with a
// reliability from the next byte of a second stream: the first half of the
// input gives the bits, the second half their reliabilities. Every delivered
// block must respect the field rules and have needed at most three corrections.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "CorrectingBlockDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const size_t half = size / 2;
  CorrectingBlockDecoder decoder;
  decoder.start();
  for (size_t i = 0; i < half; ++i) {
    const float reliability = static_cast<float>(data[half + i]) / 128.0f;
    for (int bit = 0; bit < 8; ++bit) {
      const auto step = decoder.pushBit((data[i] >> bit) & 1u, reliability);
      if (step == CorrectingBlockDecoder::Step::More) continue;
      if (step == CorrectingBlockDecoder::Step::Complete) {
        const Message& m = decoder.message();
        if (m.label.size() != 2 || m.msgno.size() > 4 || m.flightid.size() > 6 || m.addr.size() > 7) std::abort();
        if (decoder.correctedBits() < 0 || decoder.correctedBits() > 3) std::abort();
        for (char c : m.text) {
          if (static_cast<unsigned char>(c) < 0x20 && c != '\r' && c != '\n') std::abort();
        }
      }
      decoder.start();
    }
  }
  return 0;
}
