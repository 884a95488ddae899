#include "FirFilter.h"

#include <algorithm>
#include <cstring>

const std::array<float, FirFilter::kTapCount> FirFilter::kTaps = {
    0.0f,        0.0f,        1.4714e-43f, 3.2462e-38f, 3.148e-33f,  1.3443e-28f,
    2.528e-24f,  2.0934e-20f, 7.6339e-17f, 1.2259e-13f, 8.669e-11f,  2.6996e-08f,
    3.702e-06f,  0.00022355f, 0.0059448f,  0.069616f,   0.35899f,    0.81522f,
    0.81522f,    0.35899f,    0.069616f,   0.0059448f,  0.00022355f, 3.702e-06f,
    2.6996e-08f, 8.669e-11f,  1.2259e-13f, 7.6339e-17f, 2.0934e-20f, 2.528e-24f,
    1.3443e-28f, 3.148e-33f,  3.2462e-38f, 1.4714e-43f, 0.0f,        0.0f,
};

void FirFilter::reset() {
  history_.fill(0.0f);
  position_ = kTapCount;
}

namespace {

// Four outputs side by side; each lane is one output's own running sum.
typedef float Lanes __attribute__((vector_size(16)));

inline Lanes load(const float* p) {
  Lanes v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Scales one input value: truncated toward zero, low 16 bits kept as a signed
// value, so a gain that pushes a value past full scale wraps it around.
inline int16_t scaleSample(int16_t x, float gain) {
  const float scaled = static_cast<float>(x) * gain;
  // Values far outside the 32-bit range cannot come from a 16-bit input and a
  // gain of at most 100, but keep the conversion defined anyway.
  if (!(scaled > -2147483648.0f && scaled < 2147483648.0f)) return 0;
  return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(static_cast<int32_t>(scaled))));
}

}  // namespace

int16_t FirFilter::process(const int16_t* samples, int step, int count, float gain, float* output) {
  int16_t peak = 0;
  const float* taps = kTaps.data();
  float* history = history_.data();
  int in = 0;
  int out = 0;
  while (in < count) {
    // Work in runs that end at the history's end, where the tail is copied
    // to the front. Within a run all history values are written first; each
    // output only reads values before its own, so the result is the same as
    // writing and summing one sample at a time, and the tap loop can run
    // across outputs (each output still sums its taps in order 0..35, which
    // keeps every value bit for bit).
    const int room = kHistoryLength - position_;
    const int available = (count - in + step - 1) / step;
    const int run = available < room ? available : room;
    float* dst = history + position_;
    for (int i = 0; i < run; ++i, in += step) {
      const int16_t s = scaleSample(samples[in], gain);
      if (s > peak) peak = s;
      dst[i] = static_cast<float>(s);
    }
    float* o = output + out;
    const float* base = dst - kTapCount;
    int i = 0;
    // Sixteen outputs at a time stay in registers while the taps go by.
    for (; i + 16 <= run; i += 16) {
      Lanes a0 = {}, a1 = {}, a2 = {}, a3 = {};
      for (int k = 0; k < kTapCount; ++k) {
        const float tap = taps[k];
        const float* h = base + i + k;
        a0 += tap * load(h);
        a1 += tap * load(h + 4);
        a2 += tap * load(h + 8);
        a3 += tap * load(h + 12);
      }
      std::memcpy(o + i, &a0, sizeof a0);
      std::memcpy(o + i + 4, &a1, sizeof a1);
      std::memcpy(o + i + 8, &a2, sizeof a2);
      std::memcpy(o + i + 12, &a3, sizeof a3);
    }
    for (; i < run; ++i) {
      float sum = 0.0f;
      for (int k = 0; k < kTapCount; ++k) sum += taps[k] * base[i + k];
      o[i] = sum;
    }
    out += run;
    position_ += run;
    if (position_ == kHistoryLength) {
      std::copy_n(history + kHistoryLength - kTapCount, kTapCount, history);
      position_ = kTapCount;
    }
  }
  return peak;
}
