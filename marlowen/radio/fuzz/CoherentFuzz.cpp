// Fuzz target: any sample input through the coherent demodulator of one
// channel must decode or not, never crash or read out of bounds. Input: the
// first byte picks the channel offset (−25 or +25 kHz, or one of a few
// others), the second how the rest is split into calls; the rest is 8-bit
// I/Q as the device delivers it, repeated so short inputs reach the framing.
#include "AisCoherentDemodulator.h"
#include "AisFrontEnd.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  static const uint32_t kChannels[] = {161975000, 162025000, 162000000, 162002500, 161997500};
  const uint32_t channel = kChannels[data[0] % 5];
  const std::size_t piece = 1 + data[1] % 64 * 97;
  data += 2;
  size -= 2;
  AisCoherentDemodulator d(channel < 162000000 ? 'A' : 'B');
  d.setPhaseIncrement(AisFrontEnd::phaseIncrement(channel, 162000000, 288000));
  std::size_t sentences = 0;
  d.setSentenceCallback([&sentences](const char*) { ++sentences; });
  std::vector<float> floats;
  const std::size_t total = std::min<std::size_t>(size * 8, 1u << 18);
  floats.reserve(total);
  for (std::size_t i = 0; size > 0 && i < total; ++i) floats.push_back(static_cast<float>(data[i % size]) - 128.0f);
  for (std::size_t at = 0; at < floats.size(); at += piece) d.process(floats.data() + at, std::min(piece, floats.size() - at));
  return sentences > 1000000 ? 1 : 0;
}
