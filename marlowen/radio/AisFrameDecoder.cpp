#include "AisFrameDecoder.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// CRC register value after data plus a correct frame check sequence.
constexpr uint16_t kCrcResidue = 0x0F47;

void startFrame(AisFrameDecoder* d) {
  d->state = kAisFrameData;
  d->consecutiveOnes = 0;
  d->stuffing = false;
  std::memset(d->rawBits, 0, kAisFrameBitsCapacity);
  d->rawCount = 0;
  d->ones = 0;
}

void searchStartFlag(AisFrameDecoder* d, int b) {
  if (b != d->previousBit && d->ones == 0) {
    ++d->alternations;  // still the training sequence
  } else if (b == 1) {
    if (d->ones == 0) {
      d->ones = 3;  // the flag's first 1 was counted as an alternation
    } else if (d->ones == 5) {
      d->state = kAisStartFlagEnd;
      d->ones = 6;
      d->alternations = 0;
    } else {
      ++d->ones;
    }
  } else if (d->ones == 0) {
    d->ones = 1;
  } else {
    frameDecoderReset(d);
  }
}

void endStartFlag(AisFrameDecoder* d, int b) {
  if (d->ones >= 7) {
    if (b == 0) {
      startFrame(d);
    } else {
      frameDecoderReset(d);  // seven 1s: not a flag
    }
  } else if (b == 0) {
    frameDecoderReset(d);
  } else {
    ++d->ones;
  }
}

void collectData(AisFrameDecoder* d, int b) {
  if (d->stuffing) {
    d->stuffing = false;
    if (b == 1) d->state = kAisEndFlag;  // sixth 1: the closing flag
    return;                              // otherwise a stuffed 0, dropped
  }
  if (b == 1 && d->previousBit == 1) {
    if (++d->consecutiveOnes == 4) {
      d->stuffing = true;
      d->consecutiveOnes = 0;
    }
  } else {
    d->consecutiveOnes = 0;
  }
  d->rawBits[d->rawCount++] = static_cast<uint8_t>(b);
  if (d->rawCount >= kAisRawBitsLimit) {
    ++d->framingFailures;
    frameDecoderReset(d);
  }
}

void closeFrame(AisFrameDecoder* d, int b) {
  // Stored after the data: 16 CRC bits and the closing flag's leading 011111.
  const int n = d->rawCount - 22;
  if (b == 0 && n > 0) {
    if (checkCrc(d, n)) {
      ++d->framesAccepted;
      // The CRC covered whole bytes only; bits past them were never checked.
      emitMessage(d, n / 8 * 8);
    } else {
      ++d->crcFailures;
    }
  } else {
    ++d->framingFailures;
  }
  frameDecoderReset(d);
}

char armour(unsigned v) { return static_cast<char>(v < 40 ? v + 48 : v + 56); }

}  // namespace

AisFrameDecoder* frameDecoderCreate(char channel, AisSentenceCallback onSentence, void* user) {
  auto* d = new (std::nothrow) AisFrameDecoder{};
  uint8_t* raw = new (std::nothrow) uint8_t[kAisFrameBitsCapacity]();
  uint8_t* message = new (std::nothrow) uint8_t[kAisFrameBitsCapacity]();
  char* sentence = new (std::nothrow) char[kAisSentenceCapacity]();
  if (d == nullptr || raw == nullptr || message == nullptr || sentence == nullptr) std::exit(1);
  d->channel = channel;
  d->rawBits = raw;
  d->messageBits = message;
  d->sentence = sentence;
  d->onSentence = onSentence;
  d->user = user;
  frameDecoderReset(d);
  return d;
}

void frameDecoderFree(AisFrameDecoder* d) {
  if (d == nullptr) return;
  delete[] d->rawBits;
  delete[] d->messageBits;
  delete[] d->sentence;
  delete d;
}

void frameDecoderReset(AisFrameDecoder* d) {
  d->state = kAisPreambleSearch;
  std::memset(d->stateBits, 0, sizeof d->stateBits);
  d->ones = 0;
  d->consecutiveOnes = 0;
  d->stuffing = false;
  d->rawCount = 0;
  d->previousBit = 0;
  d->alternations = 0;
}

void decodeBit(AisFrameDecoder* d, int b) {
  ++d->stateBits[d->state];
  switch (d->state) {
    case kAisPreambleSearch:
      if (b != d->previousBit) {
        ++d->alternations;
      } else {
        d->alternations = 0;
      }
      if (d->alternations > 14 && b == 0) {
        d->state = kAisStartFlagSearch;
        d->alternations = 0;
      }
      break;
    case kAisStartFlagSearch:
      searchStartFlag(d, b);
      break;
    case kAisStartFlagEnd:
      endStartFlag(d, b);
      break;
    case kAisFrameData:
      collectData(d, b);
      break;
    case kAisEndFlag:
      closeFrame(d, b);
      break;
    default:
      frameDecoderReset(d);
      break;
  }
  d->previousBit = b;
}

uint16_t aisCrc16(const uint8_t* bytes, int length) {
  unsigned reg = 0xFFFF;
  for (int i = 0; i < length; ++i) {
    unsigned byte = bytes[i];
    for (int bit = 0; bit < 8; ++bit, byte >>= 1) {
      reg = ((byte ^ reg) & 1) ? (reg >> 1) ^ 0x8408 : reg >> 1;
    }
  }
  return static_cast<uint16_t>(~reg & 0xFFFF);
}

bool checkCrc(AisFrameDecoder* d, int n) {
  const int dataBytes = n / 8;
  const int length = dataBytes + 2;
  // The largest frame has 448 raw bits, so 58 bytes always suffice.
  uint8_t packed[kAisFrameBitsCapacity / 8 + 2];
  if (n < 0 || length > static_cast<int>(sizeof packed) || length * 8 > kAisFrameBitsCapacity) return false;
  for (int i = 0; i < length; ++i) {
    unsigned byte = 0;
    for (int j = 0; j < 8; ++j) byte |= static_cast<unsigned>(d->rawBits[8 * i + j]) << j;
    packed[i] = static_cast<uint8_t>(byte);
  }
  if (aisCrc16(packed, length) != kCrcResidue) return false;
  if (dataBytes * 8 > kAisFrameBitsCapacity) return false;
  for (int i = 0; i < dataBytes; ++i) {
    for (int j = 0; j < 8; ++j) d->messageBits[8 * i + j] = (packed[i] >> (7 - j)) & 1;
  }
  return true;
}

void emitMessage(AisFrameDecoder* d, int n) {
  if (n < 6) return;
  unsigned type = 0;
  for (int i = 0; i < 6; ++i) type = type << 1 | d->messageBits[i];
  if (type < 1 || type > 27) return;

  int fillBits = 0;
  int length = n;
  while (length % 6 != 0 && length < kAisFrameBitsCapacity) {
    d->messageBits[length++] = 0;
    ++fillBits;
  }
  if (length % 6 != 0) return;  // cannot happen for n <= 448

  const int sentences = length <= kAisBitsPerSentence ? 1 : (length + kAisBitsPerSentence - 1) / kAisBitsPerSentence;
  for (int k = 1; k <= sentences; ++k) {
    char* s = d->sentence;
    int pos = 0;
    char id[2] = {0, 0};
    if (sentences > 1) id[0] = static_cast<char>('0' + d->messageId);
    pos += std::snprintf(s + pos, kAisSentenceCapacity - pos, "!AIVDM,%d,%d,%s,%c,", sentences, k, id, d->channel);
    const int first = (k - 1) * kAisBitsPerSentence;
    const int last = k == sentences ? length : first + kAisBitsPerSentence;
    for (int bit = first; bit < last; bit += 6) {
      unsigned v = 0;
      for (int j = 0; j < 6; ++j) v = v << 1 | d->messageBits[bit + j];
      s[pos++] = armour(v);
    }
    pos += std::snprintf(s + pos, kAisSentenceCapacity - pos, ",%d", k == sentences ? fillBits : 0);
    unsigned checksum = 0;
    for (int i = 1; i < pos; ++i) checksum ^= static_cast<unsigned char>(s[i]);
    std::snprintf(s + pos, kAisSentenceCapacity - pos, "*%02X", checksum);
    if (d->onSentence != nullptr) d->onSentence(d->user, s);
  }
  d->messageId = (d->messageId + 1) % 10;
}
