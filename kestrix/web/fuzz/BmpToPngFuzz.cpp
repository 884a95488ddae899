// Arbitrary bytes as a BMP file from an image directory: converted or
// refused, never a crash or a read outside the bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "BmpToPng.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  convertBmpBytesToPng(std::string(reinterpret_cast<const char*>(data), size), "fuzz.bmp");
  return 0;
}
