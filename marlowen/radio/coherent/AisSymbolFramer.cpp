#include "AisSymbolFramer.h"

#include "AisFrameLayout.h"

#include <algorithm>
#include <bit>

AisSymbolFramer::AisSymbolFramer(char channel) : frames_(channel, {}, AisFrameDecoder::kLongFrameRawBitsLimit) {
  frames_.setFrameCallback([this](const uint8_t* bits, int count) {
    frameBits_ = bits;
    frameBitCount_ = count;
  });
}

AisSymbolFramer::Step AisSymbolFramer::add(const AisBitDecision& decision, bool historyFull) {
  const int sign = decision.sign;
  // Frequency symbols are products of neighbouring signs; NRZI sends a 1 as
  // no change of frequency, i.e. equal signs two bits apart.
  const int bit = sign == sign2_ ? 1 : 0;
  sign2_ = sign1_;
  sign1_ = sign;
  recentSigns_ = (recentSigns_ << 1) | (sign > 0 ? 1u : 0u);

  Step step;
  step.before = frames_.state();
  const unsigned crcFailures = frames_.crcFailures();
  frameBits_ = nullptr;
  frames_.decodeBit(bit);
  if (frameBits_ != nullptr) {
    step.frameBits = frameBits_;
    step.frameBitCount = frameBitCount_;
    step.frameStart = frameStart_;
  }
  // Starts the framing missed (a wrong decision in the training sequence or
  // the flag).
  const State now = frames_.state();
  const bool inFrame = now == State::kFrameData || now == State::kEndFlag;
  const bool afterSignStart =
      inFrame && signStartErrors_ >= 0 && decision.index - signStartBit_ <= kStartMoveBits;
  int errors = 0;
  if ((!inFrame || afterSignStart) && historyFull) {
    errors = trainingAndFlagErrors(recentSigns_);
    step.startedFromSigns = errors <= (afterSignStart ? signStartErrors_ : kMaxStartErrors);
  }
  if (step.startedFromSigns) frames_.startFrameAfterFlag();
  step.after = frames_.state();
  if (step.startedFromSigns || (step.after == State::kFrameData && step.before != State::kFrameData)) {
    frameStart_ = decision.index + 1;
    signStartErrors_ = step.startedFromSigns ? errors : -1;  // -1: the framing found this start itself
    signStartBit_ = decision.index;
  }
  step.crcFailed = frames_.crcFailures() != crcFailures;
  return step;
}

int AisSymbolFramer::trainingAndFlagErrors(uint32_t recentSigns) {
  // The data bits before a frame: the training sequence's last 16 (0101...)
  // and the start flag. A data bit 1 is two equal symbol signs two apart, so
  // the signs follow from the bits up to one sign for the even and one for
  // the odd symbols; one wrong sign is one mismatch here.
  constexpr int kTrainingTail = 16;
  constexpr int kBits = kTrainingTail + ais_frame::kFlagBits;
  constexpr int kSigns = kBits + 2;
  static_assert(kSigns <= 32, "the signs fit one word");
  constexpr uint32_t kExpected = [] {
    int bits[kBits] = {};
    for (int j = 0; j < kTrainingTail; ++j) bits[j] = j & 1;
    for (int j = 0; j < ais_frame::kFlagBits; ++j) bits[kTrainingTail + j] = (ais_frame::kFlag >> j) & 1;
    int signs[kSigns] = {1, 1};
    for (int j = 2; j < kSigns; ++j) signs[j] = bits[j - 2] == 1 ? signs[j - 2] : -signs[j - 2];
    uint32_t word = 0;
    for (int j = 0; j < kSigns; ++j) word = (word << 1) | (signs[j] > 0 ? 1u : 0u);
    return word;
  }();
  constexpr uint32_t kEven = 0x1555555u;  // bits 0, 2, ..., 24: 13 signs
  constexpr uint32_t kOdd = 0x2aaaaaau;   // bits 1, 3, ..., 25: 13 signs
  constexpr int kHalf = kSigns / 2;
  const uint32_t differ = (recentSigns ^ kExpected) & (kEven | kOdd);
  const int even = std::popcount(differ & kEven);
  const int odd = std::popcount(differ & kOdd);
  return std::min(even, kHalf - even) + std::min(odd, kHalf - odd);
}

void AisSymbolFramer::restart() {
  frames_.reset();
  sign1_ = 0;
  sign2_ = 0;
  recentSigns_ = 0;
  signStartErrors_ = -1;
  signStartBit_ = 0;
}
