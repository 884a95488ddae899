/*
 * Filters each piece of samples with the current gain, recovers the bit clock from zero crossings
 * of the filtered signal, NRZI-decodes one bit per clock overflow into the frame decoder, then
 * steps the gain and reports the level at most once per clock second.
 */
#include "AisReceiver.h"

#include <algorithm>
#include <ctime>

namespace {

int64_t systemSeconds() { return static_cast<int64_t>(std::time(nullptr)); }

}  // namespace

AisReceiver::AisReceiver(char channel, bool report)
    : decoder_(channel), channel_(channel), report_(report), clock_(systemSeconds) {}

void AisReceiver::setCallbacks(AisFrameDecoder::SentenceCallback onSentence, LevelCallback onLevel) {
  decoder_.setSentenceCallback(std::move(onSentence));
  onLevel_ = std::move(onLevel);
}

void AisReceiver::process(const int16_t* samples, std::size_t count) {
  while (count > 0) {
    // Pieces of at most kMaxBlock keep the filter's one output per input within filtered_: 20,000
    // samples go as 8,192, 8,192 and 3,616.
    const std::size_t piece = std::min(count, kMaxBlock);
    processBlock(samples, static_cast<int>(piece));
    samples += piece;
    count -= piece;
  }
}

void AisReceiver::reset() {
  filter_.reset();
  decoder_.reset();
  previousBitLevel_ = 0;
  clockPhase_ = 0;
  previousSign_ = 0;
  gain_ = 1.0f;
}

void AisReceiver::processBlock(const int16_t* samples, int count) {
  // Every sample is filtered: one output per input.
  const int16_t peak = filter_.process(samples, 1, count, gain_, filtered_.data());

  unsigned phase = clockPhase_;
  int previousSign = previousSign_;
  for (int i = 0; i < count; ++i) {
    const int d = filtered_[i] > 0.0f ? 1 : 0;
    if (d != previousSign) {
      // A zero crossing should fall half-way between two bit decisions:
      // pull the clock a sixteenth of a bit toward it.
      if (phase >= 32768) {
        phase -= kClockNudge;
      } else {
        phase += kClockNudge;
      }
    }
    // From the 13,106 left after a decision, four samples give 65,534 and the fifth 78,641, so a
    // bit falls every five samples.
    phase += kClockIncrement;
    previousSign = d;
    if (phase > 65535) {
      decoder_.decodeBit(d == previousBitLevel_ ? 1 : 0);  // NRZI: no change is a 1
      previousBitLevel_ = d;
      phase &= 0xFFFF;
    }
  }
  clockPhase_ = phase;
  previousSign_ = previousSign;

  const float level = static_cast<float>(peak) * (1.0f / 32768.0f) * 100.0f;
  // One-percent steps per piece steer the peak into 50..75 % of full scale; a peak of 16,384 is 50
  // %.
  if (level > 75.0f) {
    gain_ *= 0.99f;
  } else if (level < 50.0f) {
    gain_ *= 1.01f;
  }
  if (gain_ > 100.0f || gain_ < 0.01f) gain_ = 1.0f;

  const int64_t now = clock_();
  if (now - lastLevelReport_ >= 1) {
    lastLevelReport_ = now;
    if (report_ && onLevel_) onLevel_(channel_, level, gain_);
  }
}
