#include "AisReceiver.h"

#include <cstdlib>
#include <ctime>
#include <new>

namespace {

int64_t systemSeconds() { return static_cast<int64_t>(std::time(nullptr)); }

}  // namespace

AisReceiver* receiverCreate(char channel, void* user, bool report) {
  auto* r = new (std::nothrow) AisReceiver{};
  float* filtered = new (std::nothrow) float[kAisMaxBlock];
  if (r == nullptr || filtered == nullptr) std::exit(1);
  r->filter = filterCreate();
  r->channel = channel;
  r->previousBitLevel = 0;
  r->inputStep = 1;
  r->inputOffset = 0;
  r->clockPhase = 0;
  r->clockIncrement = kAisClockIncrement;
  r->decoder = frameDecoderCreate(channel, nullptr, user);
  r->previousSign = 0;
  r->lastLevelReport = 0;
  r->gain = 1.0f;
  r->report = report;
  r->onLevel = nullptr;
  r->user = user;
  r->clock = systemSeconds;
  r->filtered = filtered;
  return r;
}

void receiverSetCallbacks(AisReceiver* r, AisSentenceCallback onSentence, AisLevelCallback onLevel) {
  r->decoder->onSentence = onSentence;
  r->onLevel = onLevel;
}

void receiverFree(AisReceiver* r) {
  if (r == nullptr) return;
  filterFree(r->filter);
  frameDecoderFree(r->decoder);
  delete[] r->filtered;
  delete r;
}

void receiverRun(AisReceiver* r, const int16_t* samples, int count) {
  if (count > kAisMaxBlock) std::abort();
  if (count <= 0) return;
  const int16_t peak = filterRun(r->filter, samples + r->inputOffset, r->inputStep, count - r->inputOffset,
                                 r->gain, r->filtered);
  const int outputs = (count - r->inputOffset + r->inputStep - 1) / r->inputStep;

  unsigned phase = r->clockPhase;
  const unsigned increment = r->clockIncrement;
  const unsigned nudge = increment / 16;
  int previousSign = r->previousSign;
  for (int i = 0; i < outputs; ++i) {
    const int d = r->filtered[i] > 0.0f ? 1 : 0;
    if (d != previousSign) {
      // A zero crossing should fall half-way between two bit decisions:
      // pull the clock a sixteenth of a bit toward it.
      if (phase >= 32768) {
        phase -= nudge;
      } else {
        phase += nudge;
      }
    }
    phase += increment;
    previousSign = d;
    if (phase > 65535) {
      decodeBit(r->decoder, d == r->previousBitLevel ? 1 : 0);  // NRZI: no change is a 1
      r->previousBitLevel = d;
      phase &= 0xFFFF;
    }
  }
  r->clockPhase = phase;
  r->previousSign = previousSign;

  const float level = static_cast<float>(peak) * (1.0f / 32768.0f) * 100.0f;
  if (level > 75.0f) {
    r->gain *= 0.99f;
  } else if (level < 50.0f) {
    r->gain *= 1.01f;
  }
  if (r->gain > 100.0f || r->gain < 0.01f) r->gain = 1.0f;

  const int64_t now = r->clock();
  if (now - r->lastLevelReport >= 1) {
    r->lastLevelReport = now;
    if (r->report && r->onLevel != nullptr) r->onLevel(r->user, r->channel, level, r->gain);
  }
}
