#pragma once
// One buffer of interleaved I/Q samples as a source delivers it, in the
// source's own format; the device converts it to floats for its ring.

#include <cstddef>
#include <cstdint>

enum class SampleFormat : uint8_t {
  kCu8,  // unsigned 8-bit, zero at 128: rtl_sdr's .cu8, librtlsdr, rtl_tcp
};

// Bytes per I or Q value.
std::size_t bytesPerValue(SampleFormat format);

struct SampleBuffer {
  SampleFormat format = SampleFormat::kCu8;
  const void* data = nullptr;
  std::size_t bytes = 0;

  // I and Q values in the buffer (a trailing part value is not counted).
  std::size_t valueCount() const { return bytes / bytesPerValue(format); }
};

// Writes the buffer's values to `out` as floats on the 8-bit scale (-128 to
// 127), at most `capacity` of them; returns how many were written.
std::size_t convertToFloats(const SampleBuffer& buffer, float* out, std::size_t capacity);
