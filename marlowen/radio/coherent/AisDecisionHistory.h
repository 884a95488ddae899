#pragma once
// The last 4,096 symbol decisions of one clock phase with how sure each was,
// by symbol index: what a frame repair flips and replays.
//
// Single-threaded; no allocation.

#include "AisBitDecision.h"

#include <array>
#include <cstdint>

class AisDecisionHistory {
 public:
  static constexpr unsigned kBits = 4096;  // power of two, more than the longest frame plus the repair wait

  void record(const AisBitDecision& d) {
    signs_[d.index & kMask] = static_cast<int8_t>(d.sign);
    weights_[d.index & kMask] = d.weight;
  }
  int sign(unsigned index) const { return signs_[index & kMask]; }
  float weight(unsigned index) const { return weights_[index & kMask]; }
  // Mean weight of symbols first to last (both included).
  float meanWeight(unsigned first, unsigned last) const {
    float sum = 0.0f;
    for (unsigned i = first; i != last + 1; ++i) sum += weights_[i & kMask];
    return sum / static_cast<float>(last + 1 - first);
  }

 private:
  static constexpr unsigned kMask = kBits - 1;
  std::array<int8_t, kBits> signs_{};
  std::array<float, kBits> weights_{};
};
