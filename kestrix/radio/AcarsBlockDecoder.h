#pragma once
// ACARS block decoder: turns the demodulated bit stream into blocks.
//
// Bits enter an 8-bit shift register from the top (the first of eight bits
// ends least significant, as ACARS sends them). After the wanted number of
// bits the register's value goes through the block state machine:
//
//   0 idle, 1 pre-key (runs of 0xFF), 2…6 '+' '*' SYN SYN SOH (at most two of
//   them may be wrong), 7 block characters up to ETX/ETB, 8 and 9 the block
//   check sequence, 10 the verdict.
//
// In the pre-key the decoder re-aligns its character boundary: once the
// register is no longer 0xFF, its trailing one bits are the end of the pre-key
// plus the two leading ones of '+', so it waits for just enough bits to shift
// '+' into place. The check register divides everything after SOH by
// x^16 + x^12 + x^5 + 1; a good block leaves it at 0. There is no error
// correction: a failing block is dropped silently.

#include <array>
#include <cstdint>
#include <optional>

#include "FailedBlockCounter.h"
#include "Message.h"
#include "MetricCounter.h"
#include "MessageSink.h"

class MskDemodulator;

class AcarsBlockDecoder {
 public:
  static constexpr int kMaxBlock = 244;    // block characters kept; one more drops the block
  static constexpr int kMinBlock = 13;     // mode … text delimiter
  static constexpr int kMaxBadSync = 2;    // wrong characters among '+' '*' SYN SYN SOH

  enum State {
    kIdle = 0,
    kPrekey = 1,
    kPlus = 2,
    kStar = 3,
    kSyn1 = 4,
    kSyn2 = 5,
    kSoh = 6,
    kBlock = 7,
    kCheck1 = 8,
    kCheck2 = 9,
    kVerdict = 10,
  };

  // `demodulator` (may be null) gets its polarity reset whenever the decoder
  // is idle and sees no pre-key.
  explicit AcarsBlockDecoder(MskDemodulator* demodulator = nullptr);

  // The register the demodulator shifts bits into.
  uint8_t& shiftRegister() { return shiftRegister_; }

  // Called after one bit has entered the shift register. Returns true when a
  // good block was completed; its fields are then in `message()`.
  bool onBit();

  // Shifts `bit` into the register the way the demodulator does, then onBit().
  bool pushBit(unsigned bit);

  // Blocks refused for a bad block check so far.
  uint64_t failedChecks() const { return failures_.value(); }

  // Mirrors that count into the channel's metric (may be null: not mirrored).
  void setCrcFailureCounter(MetricCounter* counter) { failures_.setMetric(counter); }

  // Fields of the last completed block (mode … text and whether it was the
  // last block; nothing else is set).
  const Message& message() const { return message_; }

  // Runs the state machine on one character; returns the number of bits to
  // wait for before the next one, or 0 when a good block is complete.
  int characterStep(uint8_t b);

  State state() const { return state_; }
  int count() const { return count_; }
  uint16_t checkRegister() const { return check_; }

  // Feeds the 8 bits of `b`, least significant first, into a check register.
  static uint16_t updateCheck(uint16_t reg, uint8_t b);

  // The derived fields of a decoded block: station family, direction and
  // acknowledged direction, from mode, block id and ack.
  static void setDerivedFields(Message& message);

  // What the channel knows about a decoded block besides its characters.
  struct Reception {
    uint32_t frequencyHz = 0;
    std::optional<float> levelDb;  // mean signal level over the block, dB full scale
    int correctedBits = 0;
    std::optional<float> noiseFloorDb;  // the channel's noise floor, dB full scale
  };
  // Hands a block decoded from the radio to `sink` (when there is one),
  // stamped with the current Unix time, the reception details, source 0 (own
  // radio) and the derived fields.
  static void deliverRadioBlock(Message message, const Reception& reception, MessageSink* sink);

  // Air time of a block with these fields, from the SOH to the block check
  // sequence and its trailing DEL, at 2,400 bit/s: the span its level is
  // averaged over.
  static double blockSeconds(const Message& message);

  // The fields of a good block: `chars` holds its `count` (at least
  // kMinBlock) characters from mode to the end of the text, parity bits
  // removed.
  static Message fieldsOf(const uint8_t* chars, std::size_t count);

 private:
  void extractFields();

  MskDemodulator* demodulator_;
  uint8_t shiftRegister_ = 0;
  int bitsReceived_ = 0;
  int bitsWanted_ = 8;
  State state_ = kIdle;
  int count_ = 0;
  uint16_t check_ = 0;
  uint8_t terminator_ = 0;  // ETX or ETB of the block being checked
  std::array<uint8_t, kMaxBlock> buffer_{};
  Message message_;
  FailedBlockCounter failures_;
};
