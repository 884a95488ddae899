/*
 * Encodes bytes to Base64 text and decodes it back, using one alphabet string for encoding and a
 * 256-entry table derived from it for decoding. The decoder rejects any length that is not a
 * multiple of 4 and any character outside the alphabet, and accepts '=' only in the padding
 * positions of the last group.
 */
#include "Base64.h"

#include <array>
#include <cstdint>
#include <stdexcept>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Every byte maps to -1 except the 64 alphabet characters, which map to their index. '=' therefore
// maps to -1 and is rejected wherever padding is not allowed.
constexpr std::array<int8_t, 256> makeDecodeTable() {
  std::array<int8_t, 256> table{};
  for (auto& v : table) v = -1;
  for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
  return table;
}
constexpr auto kDecode = makeDecodeTable();

}  // namespace

std::string base64Encode(const std::string& bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  // Each group of 3 bytes becomes 4 characters of 6 bits each. For example, "foo" is 0x666F6F,
  // whose top 6 bits are 25, giving 'Z', and the whole group gives "Zm9v".
  for (; i + 3 <= bytes.size(); i += 3) {
    const uint32_t v = static_cast<uint8_t>(bytes[i]) << 16 | static_cast<uint8_t>(bytes[i + 1]) << 8 |
                       static_cast<uint8_t>(bytes[i + 2]);
    out += kAlphabet[v >> 18 & 63];
    out += kAlphabet[v >> 12 & 63];
    out += kAlphabet[v >> 6 & 63];
    out += kAlphabet[v & 63];
  }
  // One or two bytes remain. The missing low bits are zero, and '=' fills the place of each
  // missing character: "f" encodes as "Zg==" and "fo" as "Zm8=".
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    uint32_t v = static_cast<uint8_t>(bytes[i]) << 16;
    if (rest == 2) v |= static_cast<uint8_t>(bytes[i + 1]) << 8;
    out += kAlphabet[v >> 18 & 63];
    out += kAlphabet[v >> 12 & 63];
    out += rest == 2 ? kAlphabet[v >> 6 & 63] : '=';
    out += '=';
  }
  return out;
}

std::string base64Decode(const std::string& text) {
  if (text.size() % 4 != 0) throw std::runtime_error("Base64 text length is not a multiple of 4");
  std::size_t padding = 0;
  // Padding is counted only from the end, as 2 when the last two characters are '=', otherwise as
  // 1.
  if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    uint32_t v = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      const char c = text[i + k];
      // '=' is skipped only in the last group and only in its final `padding` positions. "Z==="
      // has padding 2, so the '=' in position 1 reaches the table and throws.
      if (last && c == '=' && k >= 4 - padding) {
        v <<= 6;
        continue;
      }
      const int8_t d = kDecode[static_cast<unsigned char>(c)];
      if (d < 0) throw std::runtime_error("invalid Base64 character at offset " + std::to_string(i + k));
      v = v << 6 | static_cast<uint32_t>(d);
    }
    out += static_cast<char>(v >> 16 & 0xFF);
    // A padded last group gives fewer bytes: 1 byte with two '=' and 2 bytes with one '='.
    if (!last || padding < 2) out += static_cast<char>(v >> 8 & 0xFF);
    if (!last || padding < 1) out += static_cast<char>(v & 0xFF);
  }
  return out;
}

