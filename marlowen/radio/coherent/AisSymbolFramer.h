#pragma once
// Framing of one clock phase's symbol decisions: NRZI decoding (a data bit 1
// is no change of frequency, i.e. equal signs two symbols apart), then
// AisFrameDecoder (training sequence, start flag, de-stuffing, CRC) in frame
// mode with frames of up to five slots.
//
// A frame also starts where the symbol signs show the training sequence's
// end and the start flag with at most one wrong sign: one wrong symbol is
// two wrong data bits after the NRZI decoding, which the framing cannot
// pass. The same signs four bits early match with two wrong, so one more
// wrong decision there can start a frame too soon; a match as good within
// four bits of such a start moves the start there.
//
// Single-threaded; no allocation. Not copyable: the frame decoder's callback
// points back here.

#include "AisBitDecision.h"
#include "AisFrameDecoder.h"

#include <cstdint>

class AisSymbolFramer {
 public:
  using State = AisFrameDecoder::State;

  // What one decision did.
  struct Step {
    State before = State::kPreambleSearch;  // the framing's state before the decision
    State after = State::kPreambleSearch;   // and after it
    bool startedFromSigns = false;          // a frame started from the symbol signs
    bool crcFailed = false;                 // a frame ended with a bad check sequence
    // A good frame's data bits (one per byte, valid until the next decision)
    // and the index of its first data symbol; null when none ended.
    const uint8_t* frameBits = nullptr;
    int frameBitCount = 0;
    unsigned frameStart = 0;
  };

  explicit AisSymbolFramer(char channel);
  AisSymbolFramer(const AisSymbolFramer&) = delete;
  AisSymbolFramer& operator=(const AisSymbolFramer&) = delete;

  // The next decision; `historyFull`: the detector holds enough symbols for
  // a start from the signs (see AisBitDetector::historyFull).
  Step add(const AisBitDecision& decision, bool historyFull);

  State state() const { return frames_.state(); }
  bool inFrame() const { return frames_.state() != State::kPreambleSearch; }
  // Index of the current (or last) frame's first data symbol.
  unsigned frameStart() const { return frameStart_; }

  // How many of the last 26 symbol signs (newest in bit 0, 1 for positive)
  // differ from those of the training sequence's end and the start flag:
  // the fewest over the sign of the even and of the odd symbols, which the
  // NRZI decoding leaves open.
  static int trainingAndFlagErrors(uint32_t recentSigns);

  // Back to the preamble search with no sign history (the frame start and
  // the decoder's statistics are kept).
  void restart();

 private:
  // A frame starts from the signs when at most this many are wrong.
  static constexpr int kMaxStartErrors = 1;
  // A better start from the signs replaces one this many bits before it.
  static constexpr unsigned kStartMoveBits = 4;

  AisFrameDecoder frames_;
  int sign1_ = 0;  // symbol signs one and two bits back
  int sign2_ = 0;
  uint32_t recentSigns_ = 0;  // the last 32 symbol signs, newest in bit 0 (1: positive)
  int signStartErrors_ = -1;  // wrong signs of the last start found from the signs (-1: none)
  unsigned signStartBit_ = 0;  // the symbol it ended on
  unsigned frameStart_ = 0;
  const uint8_t* frameBits_ = nullptr;  // set by the decoder's frame callback
  int frameBitCount_ = 0;
};
