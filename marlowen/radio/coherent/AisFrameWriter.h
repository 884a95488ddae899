#pragma once
// The last stage of the coherent AIS chain: writes each good frame as
// sentences once. A frame that several clock phases decode (or that a repair
// finds again) is a copy when it has the same bits and ends within half a
// slot of the one written before; frames longer than five slots are dropped.
//
// Single-threaded; no allocation except what the sentence callback does.

#include "AisFrameDecoder.h"

#include <array>
#include <cstdint>

class AisFrameWriter {
 public:
  // A copy of a frame ends within this many samples (48,000/s) of the first:
  // half a slot, less than the distance between two transmissions on a
  // channel.
  static constexpr uint64_t kSameBurstSamples = 640;

  AisFrameWriter(char channel, AisFrameDecoder::SentenceCallback onSentence);

  void setSentenceCallback(AisFrameDecoder::SentenceCallback onSentence) {
    sentences_.setSentenceCallback(std::move(onSentence));
  }

  // Writes the frame that ended at sample `endSample` with mean level
  // `levelDb`, unless it is a copy or too long; true when written.
  bool write(const uint8_t* bits, int count, uint64_t endSample, float levelDb);

  char channel() const { return sentences_.channel(); }
  int messageId() const { return sentences_.messageId(); }
  unsigned framesWritten() const { return framesWritten_; }
  // The level of the message being written: valid inside the sentence callback.
  float messageLevelDb() const { return messageLevelDb_; }

  // Forgets the last frame (the message identifier and counters are kept).
  void reset();

 private:
  AisFrameDecoder sentences_;  // writes sentences with one message identifier sequence
  std::array<uint8_t, AisFrameDecoder::kMaxMessageBits> lastFrame_{};
  int lastFrameBits_ = 0;
  uint64_t lastFrameSample_ = 0;
  unsigned framesWritten_ = 0;
  float messageLevelDb_ = 0.0f;
};
