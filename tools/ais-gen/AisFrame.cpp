/*
 * Builds the bit sequence of one AIS burst. packBytes turns the message bits into bytes and
 * frameCheckSequence computes the CRC over them. stuffedFrameBody appends the CRC, sends each byte
 * low bit first and stuffs the bits. frameBits wraps that body in the training sequence and flags,
 * and nrziLevels turns the final bits into line levels.
 */
#include "AisFrame.h"

namespace {

const uint8_t kFlag[8] = {0, 1, 1, 1, 1, 1, 1, 0};

}  // namespace

uint16_t frameCheckSequence(const std::vector<uint8_t>& bytes) {
  unsigned crc = 0xFFFF;
  for (uint8_t byte : bytes) {
    crc ^= byte;
    // Reflected CRC: each step shifts right and XORs the polynomial when the bit shifted out is 1,
    // handling the low bit of each byte first.
    for (int i = 0; i < 8; ++i) crc = (crc & 1) ? (crc >> 1) ^ 0x8408 : crc >> 1;
  }
  return static_cast<uint16_t>(~crc & 0xFFFF);
}

std::vector<uint8_t> packBytes(const AisBits& bits) {
  std::vector<uint8_t> bytes((bits.size() + 7) / 8, 0);
  for (std::size_t i = 0; i < bits.size(); ++i) {
    if (bits[i]) bytes[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
  }
  return bytes;
}

AisBits stuffedFrameBody(const AisBits& messageBits) {
  std::vector<uint8_t> bytes = packBytes(messageBits);
  const uint16_t fcs = frameCheckSequence(bytes);
  // The check sequence is appended low byte first, matching the least-significant-bit-first order
  // of the loop below.
  bytes.push_back(static_cast<uint8_t>(fcs & 0xFF));
  bytes.push_back(static_cast<uint8_t>(fcs >> 8));
  AisBits out;
  int ones = 0;
  for (uint8_t byte : bytes) {
    for (int j = 0; j < 8; ++j) {
      const uint8_t bit = (byte >> j) & 1;
      out.push_back(bit);
      // The run of 1s counts across byte boundaries; after five 1s a 0 is pushed and the count
      // restarts, so six 1s in a row never occur in the body.
      ones = bit ? ones + 1 : 0;
      if (ones == 5) {
        out.push_back(0);
        ones = 0;
      }
    }
  }
  return out;
}

AisBits frameBits(const AisBits& messageBits, int trainingBits) {
  AisBits out;
  for (int i = 0; i < trainingBits; ++i) out.push_back(static_cast<uint8_t>(i & 1));
  // Flags are added outside stuffing, so their six 1s stay unbroken and mark where the body starts
  // and ends.
  out.insert(out.end(), kFlag, kFlag + 8);
  const AisBits body = stuffedFrameBody(messageBits);
  out.insert(out.end(), body.begin(), body.end());
  out.insert(out.end(), kFlag, kFlag + 8);
  return out;
}

std::vector<uint8_t> nrziLevels(const AisBits& bits, uint8_t startLevel) {
  std::vector<uint8_t> levels;
  levels.reserve(bits.size());
  uint8_t level = startLevel;
  for (uint8_t bit : bits) {
    if (bit == 0) level ^= 1;
    levels.push_back(level);
  }
  return levels;
}
