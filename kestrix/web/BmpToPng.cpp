/*
 * Reads a BMP's header fields, checks that its pixel rows fit in the bytes, then turns the
 * bottom-up BGR(A) rows into top-down RGBA and encodes that with lodepng. The file version reads
 * the whole file into memory and hands it to the byte version.
 */
#include "BmpToPng.h"

#include <lodepng.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

#include "Log.h"

namespace {

uint32_t low16(const std::string& bytes, std::size_t offset) {
  return static_cast<uint32_t>(static_cast<unsigned char>(bytes[offset])) |
         static_cast<uint32_t>(static_cast<unsigned char>(bytes[offset + 1])) << 8;
}

}  // namespace

std::vector<unsigned char> convertBmpBytesToPng(const std::string& bmp, const std::string& path) {
  if (bmp.size() < 54 || bmp[0] != 'B' || bmp[1] != 'M') return {};
  // Each header field is read as two little-endian bytes: pixel-data offset at 10, width at 18,
  // height at 22; the depth is the single byte at 28.
  const uint64_t offset = low16(bmp, 10);
  const uint64_t width = low16(bmp, 18);
  const uint64_t height = low16(bmp, 22);
  const unsigned bitsPerPixel = static_cast<unsigned char>(bmp[28]);
  if (bitsPerPixel != 24 && bitsPerPixel != 32) return {};
  const uint64_t bytesPerPixel = bitsPerPixel / 8;
  // Rows are padded to a multiple of four bytes: width 3 at 24 bits gives 9 bytes, rounded up to a
  // 12-byte stride.
  const uint64_t stride = (width * bytesPerPixel + 3) / 4 * 4;
  // Every row, padding included, must lie inside the input, so the loops below never read past it.
  if (width == 0 || height == 0 || bmp.size() < offset + stride * height) return {};

  // Rows are stored bottom-up; stored order of a pixel is blue, green, red
  // (and a fourth byte at 32 bits, taken as alpha unless the file leaves it all zero).
  bool alphaUsed = false;
  // Stops at the first nonzero fourth byte; an all-zero channel would make every pixel
  // transparent, so it becomes opaque 255 instead.
  if (bytesPerPixel == 4) {
    for (uint64_t y = 0; y < height && !alphaUsed; ++y) {
      for (uint64_t x = 0; x < width; ++x) {
        if (bmp[offset + y * stride + x * 4 + 3] != 0) {
          alphaUsed = true;
          break;
        }
      }
    }
  }
  std::vector<unsigned char> rgba(width * height * 4);
  for (uint64_t row = 0; row < height; ++row) {
    // Output row 0 takes the last stored row.
    const char* in = bmp.data() + offset + (height - 1 - row) * stride;
    unsigned char* out = rgba.data() + row * width * 4;
    for (uint64_t x = 0; x < width; ++x, in += bytesPerPixel, out += 4) {
      out[0] = static_cast<unsigned char>(in[2]);
      out[1] = static_cast<unsigned char>(in[1]);
      out[2] = static_cast<unsigned char>(in[0]);
      out[3] = alphaUsed ? static_cast<unsigned char>(in[3]) : 255;
    }
  }
  std::vector<unsigned char> png;
  // A failure is logged with lodepng's text and yields an empty vector, like every other failure
  // here.
  const unsigned error = lodepng::encode(png, rgba, static_cast<unsigned>(width), static_cast<unsigned>(height),
                                         LCT_RGBA, 8);
  if (error != 0) {
    writeLog(ERROR, "PNG encode file " + path + " error " + std::to_string(error) + ": " + lodepng_error_text(error));
    return {};
  }
  return png;
}

std::vector<unsigned char> convertBmpToPng(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return {};
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  return convertBmpBytesToPng(bytes, path);
}
