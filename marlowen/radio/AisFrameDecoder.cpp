/*
 * Turns decoded bits into AIS frames and then into !AIVDM sentences. decodeBit drives a state
 * machine through the training sequence, the start flag, the bit-stuffed data and the closing
 * flag. closeFrame checks the CRC and hands the message bits to onFrame_ if set, otherwise to
 * emitMessage, which armours them into one or more sentences for onSentence_. writeMessage skips
 * framing and sends already-checked bits straight to emitMessage.
 */
#include "AisFrameDecoder.h"

#include <algorithm>
#include <cstdio>

namespace {

// CRC register value after data plus a correct frame check sequence.
constexpr uint16_t kCrcResidue = 0x0F47;

// Values 0..39 map to '0'..'W' and 40..63 to '`'..'w'; for example 40 gives 96, '`'.
char armour(unsigned v) { return static_cast<char>(v < 40 ? v + 48 : v + 56); }

}  // namespace

AisFrameDecoder::AisFrameDecoder(char channel, SentenceCallback onSentence, int rawBitsLimit)
    : channel_(channel),
      rawBitsLimit_(rawBitsLimit < 1 || rawBitsLimit > kLongFrameRawBitsLimit ? kLongFrameRawBitsLimit
                                                                                : rawBitsLimit),
      onSentence_(std::move(onSentence)) {}

void AisFrameDecoder::writeMessage(const uint8_t* bits, int count) {
  // A count outside 0..kMaxMessageBits is dropped without output.
  if (count < 0 || count > kMaxMessageBits) return;
  std::copy_n(bits, count, messageBits_.begin());
  emitMessage(count);
}

void AisFrameDecoder::reset() {
  // Clears only the framing state; the accepted, CRC and framing counters and messageId_ are kept.
  state_ = State::kPreambleSearch;
  ones_ = 0;
  consecutiveOnes_ = 0;
  stuffing_ = false;
  rawCount_ = 0;
  previousBit_ = 0;
  alternations_ = 0;
}

void AisFrameDecoder::startFrame() {
  state_ = State::kFrameData;
  consecutiveOnes_ = 0;
  stuffing_ = false;
  rawBits_.fill(0);
  rawCount_ = 0;
  ones_ = 0;
}

void AisFrameDecoder::startFrameAfterFlag() {
  startFrame();
  alternations_ = 0;
  previousBit_ = 0;  // the flag's closing 0
}

void AisFrameDecoder::searchStartFlag(int b) {
  // ones_ tracks progress through the flag so that it reaches 7 after the sixth 1. A repeated 0
  // marks the flag's opening 0 (ones_ 1, then one more per 1). A first repeated 1 means the
  // opening 0 and the first 1 passed as alternations, so counting resumes at 3. Any 0 after
  // counting has begun goes back to preamble search.
  if (b != previousBit_ && ones_ == 0) {
    ++alternations_;  // still the training sequence
  } else if (b == 1) {
    if (ones_ == 0) {
      ones_ = 3;  // the flag's first 1 was counted as an alternation
    } else if (ones_ == 5) {
      state_ = State::kStartFlagEnd;
      ones_ = 6;
      alternations_ = 0;
    } else {
      ++ones_;
    }
  } else if (ones_ == 0) {
    ones_ = 1;
  } else {
    reset();
  }
}

void AisFrameDecoder::endStartFlag(int b) {
  if (ones_ >= 7) {
    if (b == 0) {
      startFrame();
    } else {
      reset();  // seven 1s: not a flag
    }
  } else if (b == 0) {
    reset();
  } else {
    ++ones_;
  }
}

void AisFrameDecoder::collectData(int b) {
  if (stuffing_) {
    stuffing_ = false;
    if (b == 1) state_ = State::kEndFlag;  // sixth 1: the closing flag
    return;                                // otherwise a stuffed 0, dropped
  }
  // consecutiveOnes_ counts 1s that follow a 1, so the fifth 1 in a row sets stuffing_. That fifth
  // 1 is still stored, and the next bit is dropped as a stuffed 0 or read as the flag's sixth 1.
  if (b == 1 && previousBit_ == 1) {
    if (++consecutiveOnes_ == 4) {
      stuffing_ = true;
      consecutiveOnes_ = 0;
    }
  } else {
    consecutiveOnes_ = 0;
  }
  rawBits_[rawCount_++] = static_cast<uint8_t>(b);
  // Hitting the limit abandons the frame as a framing failure.
  if (rawCount_ >= rawBitsLimit_) {
    ++framingFailures_;
    reset();
  }
}

void AisFrameDecoder::closeFrame(int b) {
  // Stored after the data: 16 CRC bits and the closing flag's leading 011111.
  const int n = rawCount_ - 22;
  // The 0 ends the flag. For example, 190 stored bits give n = 168, that is 21 data bytes. With
  // wholeBytesOnly_, a length that is not a multiple of 8 counts as a framing failure.
  if (b == 0 && n > 0 && !(wholeBytesOnly_ && n % 8 != 0)) {
    if (checkCrc(n)) {
      ++framesAccepted_;
      // The CRC covered whole bytes only; bits past them were never checked.
      if (onFrame_) {
        // Truncates to whole bytes: n = 170 hands on 168 bits.
        onFrame_(messageBits_.data(), n / 8 * 8);
      } else {
        emitMessage(n / 8 * 8);
      }
    } else {
      ++crcFailures_;
    }
  } else {
    ++framingFailures_;
  }
  reset();
}

void AisFrameDecoder::decodeBit(int b) {
  switch (state_) {
    case State::kPreambleSearch:
      if (b != previousBit_) {
        ++alternations_;
      } else {
        alternations_ = 0;
      }
      if (alternations_ > 14 && b == 0) {
        state_ = State::kStartFlagSearch;
        alternations_ = 0;
      }
      break;
    case State::kStartFlagSearch:
      searchStartFlag(b);
      break;
    case State::kStartFlagEnd:
      endStartFlag(b);
      break;
    case State::kFrameData:
      collectData(b);
      break;
    case State::kEndFlag:
      closeFrame(b);
      break;
    default:
      reset();
      break;
  }
  previousBit_ = b;
}

// Reflected CRC-16 with polynomial 0x1021 (0x8408 bit-reversed), register starting at 0xFFFF and
// complemented at the end, as HDLC uses.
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

bool AisFrameDecoder::checkCrc(int n) {
  const int dataBytes = n / 8;
  // The two frame-check bytes follow the data bytes. Received bits are packed least significant
  // first, so the CRC over data plus check sequence must leave kCrcResidue.
  const int length = dataBytes + 2;
  std::array<uint8_t, kFrameBitsCapacity / 8 + 2> packed{};
  if (n < 0 || length > static_cast<int>(packed.size()) || length * 8 > kFrameBitsCapacity) return false;
  for (int i = 0; i < length; ++i) {
    unsigned byte = 0;
    for (int j = 0; j < 8; ++j) byte |= static_cast<unsigned>(rawBits_[8 * i + j]) << j;
    packed[i] = static_cast<uint8_t>(byte);
  }
  if (aisCrc16(packed.data(), length) != kCrcResidue) return false;
  if (dataBytes * 8 > kFrameBitsCapacity) return false;
  for (int i = 0; i < dataBytes; ++i) {
    // Reads each byte back most significant bit first, which reverses the bit order within every
    // byte relative to the order on the air.
    for (int j = 0; j < 8; ++j) messageBits_[8 * i + j] = (packed[i] >> (7 - j)) & 1;
  }
  return true;
}

void AisFrameDecoder::emitMessage(int n) {
  // Messages shorter than the 6-bit type field, or of a type outside 1..27, produce no sentence.
  if (n < 6) return;
  unsigned type = 0;
  for (int i = 0; i < 6; ++i) type = type << 1 | messageBits_[i];
  if (type < 1 || type > 27) return;

  int fillBits = 0;
  int length = n;
  // Pads with zero bits to a multiple of 6; for example, 424 bits become 426 with 2 fill bits.
  while (length % 6 != 0 && length < kFrameBitsCapacity) {
    messageBits_[length++] = 0;
    ++fillBits;
  }
  if (length % 6 != 0) return;  // cannot happen for n <= kMaxMessageBits

  const int sentences = length <= kBitsPerSentence ? 1 : (length + kBitsPerSentence - 1) / kBitsPerSentence;
  for (int k = 1; k <= sentences; ++k) {
    char* s = sentence_.data();
    int pos = 0;
    char id[2] = {0, 0};
    // Only multi-sentence messages carry the sequential identifier; a single sentence leaves that
    // field empty.
    if (sentences > 1) id[0] = static_cast<char>('0' + messageId_);
    pos += std::snprintf(s + pos, kSentenceCapacity - pos, "!AIVDM,%d,%d,%s,%c,", sentences, k, id, channel_);
    const int first = (k - 1) * kBitsPerSentence;
    const int last = k == sentences ? length : first + kBitsPerSentence;
    for (int bit = first; bit < last; bit += 6) {
      unsigned v = 0;
      for (int j = 0; j < 6; ++j) v = v << 1 | messageBits_[bit + j];
      s[pos++] = armour(v);
    }
    pos += std::snprintf(s + pos, kSentenceCapacity - pos, ",%d", k == sentences ? fillBits : 0);
    unsigned checksum = 0;
    // The NMEA checksum XORs every character after '!' up to, but not including, the '*'.
    for (int i = 1; i < pos; ++i) checksum ^= static_cast<unsigned char>(s[i]);
    std::snprintf(s + pos, kSentenceCapacity - pos, "*%02X", checksum);
    if (onSentence_) onSentence_(s);
  }
  // Advances after every message, single-sentence ones included, cycling 0..9.
  messageId_ = (messageId_ + 1) % 10;
}
