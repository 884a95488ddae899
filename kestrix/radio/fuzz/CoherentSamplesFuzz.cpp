// Fuzz target: complex baseband straight into the coherent decoder, four input
// bytes per float, I and Q interleaved (any bit pattern, NaN and infinities
// included), so the carrier detector, the frequency estimator and the
// demodulator see values no channelizer would give them.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "CoherentAcarsDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<float> samples(size / sizeof(float));
  if (!samples.empty()) std::memcpy(samples.data(), data, samples.size() * sizeof(float));
  CoherentAcarsDecoder decoder(nullptr);
  decoder.consume(samples.data(), static_cast<unsigned>(samples.size()));
  return 0;
}
