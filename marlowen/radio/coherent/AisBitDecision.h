#pragma once
// One symbol decision of a clock phase, with what the stages after it need.

#include <cstdint>

struct AisBitDecision {
  unsigned index = 0;  // symbol index within the clock phase (wraps)
  int sign = 1;        // +1 or −1: the sign of the in-phase component
  float weight = 0.0f;  // |in-phase component| over the carrier phase's length: how sure it is
};
