/*
 * Converts a source's raw I/Q bytes to floats: bytesPerValue gives the width used to count values,
 * and convertToFloats picks the converter by format and caps the count at capacity.
 */
#include "SampleBuffer.h"

#include <algorithm>

std::size_t bytesPerValue(SampleFormat format) {
  switch (format) {
    case SampleFormat::kCu8:
      return 1;
  }
  return 1;
}

namespace {

std::size_t convertCu8(const unsigned char* in, std::size_t count, float* out) {
  // Recentres on zero: byte 0 becomes -128, 128 becomes 0, 255 becomes 127.
  for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<float>(in[i]) - 128.0f;
  return count;
}

}  // namespace

std::size_t convertToFloats(const SampleBuffer& buffer, float* out, std::size_t capacity) {
  const std::size_t count = std::min(buffer.valueCount(), capacity);
  switch (buffer.format) {
    case SampleFormat::kCu8:
      return convertCu8(static_cast<const unsigned char*>(buffer.data), count, out);
  }
  return 0;
}
