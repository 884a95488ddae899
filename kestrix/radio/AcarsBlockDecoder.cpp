/*
 * Turns the demodulated bit stream of one channel into ACARS blocks and hands them on. pushBit()
 * or the demodulator fills the shift register, and onBit() counts bits until it reaches the number
 * characterStep() last asked for. characterStep() drives the state machine one character at a time
 * and returns 0 once a block has passed its check. extractFields() then parses the kept characters
 * with fieldsOf() into message_, which the caller reads through message() before the next good
 * block replaces it. deliverRadioBlock() completes a decoded message with reception details and
 * derived fields, updates the channel metrics and passes the message to the sink.
 */
#include "AcarsBlockDecoder.h"

#include "AcarsChannelMetrics.h"

#include <algorithm>
#include <chrono>

#include "MskDemodulator.h"

namespace {

constexpr uint8_t kPrekeyByte = 0xFF;
constexpr uint8_t kPlusByte = 0xAB;  // '+' with odd parity
constexpr uint8_t kStarByte = 0x2A;  // '*'
constexpr uint8_t kSynByte = 0x16;
constexpr uint8_t kSohByte = 0x01;
constexpr uint8_t kEtx = 0x03;
constexpr uint8_t kEtb = 0x17;
constexpr uint8_t kDel = 0x7F;
constexpr uint16_t kPolynomial = 0x1021;

// ASCII-only checks that do not depend on the locale.
bool isLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }

}  // namespace

AcarsBlockDecoder::AcarsBlockDecoder(MskDemodulator* demodulator) : demodulator_(demodulator) {}

bool AcarsBlockDecoder::pushBit(unsigned bit) {
  shiftRegister_ = static_cast<uint8_t>(((bit & 1u) << 7) | (shiftRegister_ >> 1));
  return onBit();
}

bool AcarsBlockDecoder::onBit() {
  // bitsWanted_ is 8 for a whole character but fewer while the pre-key re-aligns, so the state
  // machine sees a character only after that many new bits.
  if (++bitsReceived_ < bitsWanted_) return false;
  bitsReceived_ = 0;
  bitsWanted_ = characterStep(shiftRegister_);
  // A result of 0 means a good block; the next character is again a full 8 bits away.
  if (bitsWanted_ != 0) return false;
  bitsWanted_ = 8;
  return true;
}

// Feeds b least significant bit first, the order the bits arrive in; the register's top bit, as it
// leaves, decides whether the polynomial is XORed in.
uint16_t AcarsBlockDecoder::updateCheck(uint16_t reg, uint8_t b) {
  for (int i = 0; i < 8; ++i) {
    const uint16_t old = reg;
    reg = static_cast<uint16_t>((old << 1) | ((b >> i) & 1u));
    if (old & 0x8000u) reg ^= kPolynomial;
  }
  return reg;
}

int AcarsBlockDecoder::characterStep(uint8_t b) {
  while (true) {
    switch (state_) {
      case kIdle:
        // Anything other than a full 0xFF keeps the decoder idle and resets the demodulator's
        // polarity.
        if (b == kPrekeyByte) {
          state_ = kPrekey;
        } else if (demodulator_ != nullptr) {
          demodulator_->resetPolarity();
        }
        return 8;

      case kPrekey: {
        // While the pre-key goes on, wait 6 bits: the two newest ones of this 0xFF become the
        // register's lowest bits, so the next look starts with at least two ones.
        if (b == kPrekeyByte) return 6;
        // Counts ones from the oldest bit; 0xFF was handled above, so the count is 0 to 7.
        int ones = 0;
        while (ones < 7 && ((b >> ones) & 1u)) ++ones;
        // Fewer than two ones cannot hold the start of '+', so the byte is looked at again as
        // idle.
        if (ones < 2) {
          state_ = kIdle;
          continue;
        }
        state_ = kPlus;
        count_ = 0;
        if (ones == 2) continue;  // the register already holds '+'
        // Example: five trailing ones are three pre-key bits plus '+''s two leading ones; waiting
        // 3 bits pushes the pre-key bits out and leaves '+' starting at bit 0.
        return ones - 2;          // shift '+' into place
      }

      case kPlus:
        // Each of the five sync characters is compared on its own; a wrong one only adds to
        // count_, and the decision waits until SOH.
        if (b != kPlusByte) ++count_;
        state_ = kStar;
        return 8;
      case kStar:
        if (b != kStarByte) ++count_;
        state_ = kSyn1;
        return 8;
      case kSyn1:
        if (b != kSynByte) ++count_;
        state_ = kSyn2;
        return 8;
      case kSyn2:
        if (b != kSynByte) ++count_;
        state_ = kSoh;
        return 8;
      case kSoh:
        if (b != kSohByte) ++count_;
        // Example: wrong '*' and both SYN make 3, more than kMaxBadSync, so the block is abandoned
        // and this byte is re-examined as idle; with 2 wrong the block starts.
        if (count_ > kMaxBadSync) {
          state_ = kIdle;
          continue;
        }
        state_ = kBlock;
        // The check starts from 0 with the character after SOH, and count_ now counts block
        // characters.
        check_ = 0;
        count_ = 0;
        return 8;

      case kBlock: {
        // The check runs over the byte as received, parity bit included; only the stored character
        // and the terminator test use the 7-bit value.
        check_ = updateCheck(check_, b);
        const uint8_t c = b & 0x7F;
        if (c == kEtx || c == kEtb) {
          terminator_ = c;
          state_ = kCheck1;
          return 8;
        }
        buffer_[static_cast<std::size_t>(count_)] = c;
        ++count_;
        // Example: the 244th stored character makes count_ 244, above kMaxBlock - 1, so buffer_ is
        // never written past its last slot.
        if (count_ > kMaxBlock - 1) {  // too long: dropped, and this byte looked at again
          state_ = kIdle;
          continue;
        }
        return 8;
      }

      case kCheck1:
        // The two check characters go through the register too, so a correct block leaves it at 0.
        check_ = updateCheck(check_, b);
        state_ = kCheck2;
        return 8;
      case kCheck2:
        check_ = updateCheck(check_, b);
        state_ = kVerdict;
        return 8;

      // This is the character after the check sequence.
      case kVerdict:
        state_ = kIdle;
        // A failed block is counted, but the byte that revealed it is not re-examined.
        if (check_ != 0) {  // bad block check: dropped
          failures_.count();
          return 8;
        }
        // fieldsOf() reads fixed positions up to 12, so a block of fewer than 13 characters is
        // never parsed.
        if (count_ < kMinBlock) continue;  // too short: this byte may start something
        extractFields();
        // Returning 0 makes onBit() report the block; message_ holds it until the next good block.
        return 0;
    }
  }
}

void AcarsBlockDecoder::extractFields() {
  // count_ is the number of stored characters, the terminator excluded.
  message_ = fieldsOf(buffer_.data(), static_cast<std::size_t>(count_));
  message_.lastBlock = terminator_ == kEtx;
}

Message AcarsBlockDecoder::fieldsOf(const uint8_t* buf, std::size_t count) {
  Message m;
  m.mode = static_cast<char>(buf[0]);
  std::size_t addrStart = 1;
  while (addrStart < 8 && buf[addrStart] == '.') ++addrStart;
  m.addr.assign(reinterpret_cast<const char*>(buf) + addrStart, 8 - addrStart);
  m.ack = static_cast<char>(buf[8]);
  m.label.assign(1, static_cast<char>(buf[9]));
  // A DEL as the second label character is shown as 'd' rather than kept as a control character.
  m.label += buf[10] == kDel ? 'd' : static_cast<char>(buf[10]);
  m.blockid = buf[11] == 0 ? ' ' : static_cast<char>(buf[11]);
  m.textDelimiter = static_cast<char>(buf[12]);

  std::size_t pos = 13;
  // The message number and flight id are split off only when the mode is at most 'Z', the block id
  // is at most '9' and the text delimiter is not ETX; otherwise everything after position 12 is
  // text.
  const bool noSplit = static_cast<unsigned char>(m.mode) > 'Z' || static_cast<unsigned char>(m.blockid) > '9' ||
                       buf[12] == kEtx;
  if (!noSplit) {
    // min() keeps short blocks in range: with count 15, only 2 characters become the message
    // number and the flight id is empty.
    const std::size_t msgnoLength = std::min<std::size_t>(4, count - pos);
    m.msgno.assign(reinterpret_cast<const char*>(buf) + pos, msgnoLength);
    pos += msgnoLength;
    const std::size_t flightLength = std::min<std::size_t>(6, count - pos);
    m.flightid.assign(reinterpret_cast<const char*>(buf) + pos, flightLength);
    pos += flightLength;
  }
  m.text.reserve(count - pos);
  for (; pos < count; ++pos) {
    const uint8_t c = buf[pos];
    // Control characters other than CR and LF become '?'.
    m.text += (c < 0x20 && c != '\r' && c != '\n') ? '?' : static_cast<char>(c);
  }
  return m;
}

void AcarsBlockDecoder::setDerivedFields(Message& message) {
  // Example: mode '2' with block id '5' is not a letter, so the family is 1, and since the block
  // id is a digit the direction is 1.
  const auto mode = static_cast<unsigned char>(message.mode);
  if (isLetter(mode)) {
    message.station_family = 0;
    message.direction = (mode >= 'A' && mode <= 'Z') ? 1 : 0;
  } else {
    message.station_family = 1;
    message.direction = isDigit(static_cast<unsigned char>(message.blockid)) ? 1 : 0;
  }
  // A NAK leaves ack_direction as the message already had it; otherwise a digit ack gives 0 and
  // anything else 1.
  if (message.ack != Message::kNak) {
    message.ack_direction = isDigit(static_cast<unsigned char>(message.ack)) ? 0 : 1;
  }
}

void AcarsBlockDecoder::deliverRadioBlock(Message message, const Reception& reception, MessageSink* sink) {
  // Without a sink, nothing is stamped or counted.
  if (sink == nullptr) return;
  const auto now = std::chrono::system_clock::now();
  // Whole seconds since the epoch, truncated and then narrowed to 32 bits for processMessage().
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  message.freq = static_cast<int32_t>(reception.frequencyHz);
  message.levelDb = reception.levelDb;
  message.correctedBits = reception.correctedBits;
  // Source 0 marks a block from the own radio.
  message.source = 0;
  setDerivedFields(message);
  // Runs after setDerivedFields(), so the decoded count is split by the derived direction.
  countAcarsBlockDecoded(reception.frequencyHz, message.direction != 0);
  publishAcarsChannelLevels(reception.frequencyHz, reception.levelDb, reception.noiseFloorDb);
  sink->processMessage(static_cast<uint32_t>(seconds), message);
}

double AcarsBlockDecoder::blockSeconds(const Message& m) {
  // SOH, mode … text delimiter (13), message number, flight, text, ETX or
  // ETB, two check characters and DEL.
  const std::size_t characters = 1 + 13 + m.msgno.size() + m.flightid.size() + m.text.size() + 4;
  // Example: a 4-character message number, a 6-character flight id and 20 characters of text make
  // 48 characters, 384 bits, 0.16 s.
  return static_cast<double>(characters * 8) / 2400.0;
}
