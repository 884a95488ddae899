#pragma once
// ACARS block decoder for the coherent path: collects the characters after
// the sync, finds the terminator, checks and corrects the block with its
// block check sequence (AcarsErrorCorrector) and extracts the fields.
//
// The demodulator has already aligned the bits to the first block character,
// so there is no pre-key or sync state here. A character counts as a possible
// terminator when it is ETX or ETB, or one bit away from either (a corrupted
// terminator); two characters after it the block up to it and the two check
// characters are checked, corrected where the errors allow, and accepted only
// if the terminator is then really ETX or ETB, no earlier character is, and
// the block has at least the 13 characters from mode to text delimiter.
// Otherwise collecting goes on, up to kMaxBlock characters.

#include <array>
#include <cstddef>
#include <cstdint>

#include "AcarsErrorCorrector.h"
#include "Message.h"

class CorrectingBlockDecoder {
 public:
  static constexpr std::size_t kMinBlock = 13;   // mode … text delimiter
  static constexpr std::size_t kMaxBlock = 512;  // characters before the terminator
  static constexpr std::size_t kMaxCharacters = kMaxBlock + 3;
  static constexpr float kWeakBit = 0.5f;        // reliability up to which a bit may be corrected

  enum class Step { More, Complete, GiveUp };

  // A new block starts with the next bit.
  void start();

  // One bit (least significant first within each character) and its
  // reliability (see MskBitListener).
  Step pushBit(unsigned bit, float reliability);

  // The last complete block's fields (mode … text) and how many bits were
  // corrected to get it.
  const Message& message() const { return message_; }
  int correctedBits() const { return correctedBits_; }

  // Block checks tried and refused so far (diagnostics).
  uint64_t checksRefused() const { return refused_; }

 private:
  static bool mayTerminate(uint8_t c);
  bool tryTerminatorAt(std::size_t index);

  std::array<uint8_t, kMaxCharacters> chars_{};
  std::array<float, 8 * kMaxCharacters> reliability_{};
  std::array<uint8_t, kMaxCharacters> work_{};
  std::size_t count_ = 0;
  unsigned bits_ = 0;
  uint8_t current_ = 0;
  Message message_;
  int correctedBits_ = 0;
  uint64_t refused_ = 0;
};
