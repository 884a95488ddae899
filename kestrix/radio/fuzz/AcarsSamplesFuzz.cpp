// Fuzz target: envelope samples straight into the decoder, four input bytes
// per float (any bit pattern, NaN and infinities included), so the
// demodulator sees values no channelizer would give it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "AcarsSignalDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<float> samples(size / sizeof(float));
  if (!samples.empty()) std::memcpy(samples.data(), data, samples.size() * sizeof(float));
  AcarsSignalDecoder decoder(nullptr);
  decoder.consume(samples.data(), static_cast<unsigned>(samples.size()));
  return 0;
}
