#pragma once
// Small signals for the coherent chain's stage tests: tones, and the symbol
// signs a frame gives after NRZI and GMSK (a data bit 1 is two equal signs
// two symbols apart).

#include "AisBitDecision.h"
#include "AisFrame.h"
#include "AisMessage.h"

#include <cmath>
#include <complex>
#include <vector>

namespace coherent_test {

constexpr double kBasebandRate = 48000.0;

// Symbol signs of data bits, the first two signs given.
inline std::vector<int> signsOf(const AisBits& bits, int evenSign = 1, int oddSign = 1) {
  std::vector<int> signs = {evenSign, oddSign};
  for (uint8_t b : bits) signs.push_back(b ? signs[signs.size() - 2] : -signs[signs.size() - 2]);
  return signs;
}

// A whole frame (training, flags, stuffed data and check sequence) as symbol
// signs, with a few symbols of padding before and after.
inline std::vector<int> frameSigns(const AisBits& message, int padding = 8) {
  AisBits bits(static_cast<std::size_t>(padding), 0);
  const AisBits frame = frameBits(message);
  bits.insert(bits.end(), frame.begin(), frame.end());
  bits.insert(bits.end(), static_cast<std::size_t>(padding), 0);
  return signsOf(bits);
}

// A message of `bytes` whole bytes of a fixed pattern, of type 8.
inline AisBits testMessage(int bytes) {
  AisBits bits;
  for (int i = 0; i < 8 * bytes; ++i) bits.push_back(static_cast<uint8_t>((i * 7 + i / 5) % 3 == 0));
  // Type 8 in the first six bits.
  const int type[6] = {0, 0, 1, 0, 0, 0};
  for (int i = 0; i < 6; ++i) bits[static_cast<std::size_t>(i)] = static_cast<uint8_t>(type[i]);
  return bits;
}

}  // namespace coherent_test
