/*
 * Collects bits least significant first into characters, with one reliability per bit. Once a
 * character two places back looks like a terminator, the block is checked and corrected on a copy.
 * The block is accepted only when the corrected terminator is an exact ETX or ETB and no earlier
 * character is.
 */
#include "CorrectingBlockDecoder.h"

#include <algorithm>
#include <bit>

#include "AcarsBlockDecoder.h"

namespace {
constexpr uint8_t kEtxByte = 0x83;  // ETX with odd parity
constexpr uint8_t kEtbByte = 0x97;  // ETB with odd parity
constexpr uint8_t kEtx = 0x03;
constexpr uint8_t kEtb = 0x17;
}  // namespace

void CorrectingBlockDecoder::start() {
  count_ = 0;
  bits_ = 0;
  current_ = 0;
}

bool CorrectingBlockDecoder::mayTerminate(uint8_t c) {
  // One bit of slack: 0x82 differs from 0x83 in one bit, so it is tried as a possible ETX.
  return std::popcount(static_cast<unsigned>(c ^ kEtxByte)) <= 1 ||
         std::popcount(static_cast<unsigned>(c ^ kEtbByte)) <= 1;
}

CorrectingBlockDecoder::Step CorrectingBlockDecoder::pushBit(unsigned bit, float reliability) {
  // After a give-up every further bit returns GiveUp until start() is called.
  if (count_ == kMaxCharacters) return Step::GiveUp;
  current_ = static_cast<uint8_t>(current_ | ((bit & 1u) << bits_));
  reliability_[8 * count_ + bits_] = reliability;
  if (++bits_ < 8) return Step::More;
  chars_[count_++] = current_;
  bits_ = 0;
  current_ = 0;
  // The terminator sits three back from the count, followed by the two check characters. A count
  // of 16 puts it at index 13, after the 13-character minimum.
  if (count_ >= kMinBlock + 3) {
    const std::size_t terminator = count_ - 3;
    if (mayTerminate(chars_[terminator]) && tryTerminatorAt(terminator)) return Step::Complete;
  }
  return count_ == kMaxCharacters ? Step::GiveUp : Step::More;
}

bool CorrectingBlockDecoder::tryTerminatorAt(std::size_t index) {
  const std::size_t count = index + 3;
  // Correcting a copy leaves chars_ untouched, so a refused candidate does not spoil later
  // attempts.
  std::copy_n(chars_.begin(), count, work_.begin());
  const AcarsErrorCorrector::Result r =
      AcarsErrorCorrector::correct(work_.data(), count, reliability_.data(), kWeakBit);
  if (!r.accepted || (work_[index] != kEtxByte && work_[index] != kEtbByte)) {
    ++refused_;
    return false;
  }
  for (std::size_t i = 0; i < index; ++i) {
    // Drops the parity bit before comparing with the plain ETX and ETB codes.
    work_[i] &= 0x7F;
    // The sender ends the block at its first ETX or ETB.
    if (work_[i] == kEtx || work_[i] == kEtb) {
      ++refused_;
      return false;
    }
  }
  message_ = AcarsBlockDecoder::fieldsOf(work_.data(), index);
  // ETX marks the last block of a message and ETB a block with more to follow.
  message_.lastBlock = work_[index] == kEtxByte;
  correctedBits_ = r.correctedBits;
  return true;
}
