/*
 * Skips a frame whose length and bits equal the last written frame and that ends within 640
 * samples of it. Otherwise it copies the frame as the new reference and writes its sentences.
 */
#include "AisFrameWriter.h"

#include <algorithm>

AisFrameWriter::AisFrameWriter(char channel, AisFrameDecoder::SentenceCallback onSentence)
    : sentences_(channel, std::move(onSentence)) {}

bool AisFrameWriter::write(const uint8_t* bits, int count, uint64_t endSample, float levelDb) {
  // The difference is taken in absolute terms because endSample may lie before or after the last
  // written frame's end.
  const uint64_t distance = endSample > lastFrameSample_ ? endSample - lastFrameSample_ : lastFrameSample_ - endSample;
  if (count == lastFrameBits_ && distance < kSameBurstSamples && std::equal(bits, bits + count, lastFrame_.begin())) {
    return false;
  }
  if (count > AisFrameDecoder::kMaxMessageBits) return false;
  std::copy_n(bits, count, lastFrame_.begin());
  lastFrameBits_ = count;
  lastFrameSample_ = endSample;
  ++framesWritten_;
  messageLevelDb_ = levelDb;
  sentences_.writeMessage(bits, count);
  return true;
}

void AisFrameWriter::reset() {
  sentences_.reset();
  lastFrameBits_ = 0;
  lastFrameSample_ = 0;
}
