/*
 * Tests nextReconnectDelay, which takes the current wait and a random number. It doubles the wait,
 * replaces the doubled value with 600 once it reaches 602, and then adds the random number mod 20
 * minus 10, as the cases below trace.
 */
#include "FeedTimings.h"

#include <gtest/gtest.h>

TEST(ReconnectDelay, DoublesWithJitterUpToTenMinutes) {
  // No jitter (random mod 20 == 10): 10, 20, 40, 80, 160, 320, 600, 600.
  uint32_t d = kFirstReconnectDelay;
  for (uint32_t expected : {20u, 40u, 80u, 160u, 320u, 600u, 600u}) {
    d = nextReconnectDelay(d, 10);
    EXPECT_EQ(d, expected);
  }
  // The jitter is -10 … +9.
  EXPECT_EQ(nextReconnectDelay(10, 0), 10u);
  EXPECT_EQ(nextReconnectDelay(10, 19), 29u);
  // 39 mod 20 is 19, so this adds the same +9 as 19 does.
  EXPECT_EQ(nextReconnectDelay(10, 39), 29u);
  EXPECT_EQ(nextReconnectDelay(300, 0), 590u);  // 600 is below 602 → doubled
  EXPECT_EQ(nextReconnectDelay(301, 0), 590u);  // 602 → capped at 600
  EXPECT_EQ(nextReconnectDelay(609, 19), 609u);
  // The largest input still ends at the cap: 600 plus 5 − 10 gives 595.
  EXPECT_EQ(nextReconnectDelay(0xFFFFFFFFu, 5), 595u);
}

TEST(ReconnectDelay, EverySequenceStaysWithinItsBand) {
  uint32_t seed = 12345;
  for (int run = 0; run < 200; ++run) {
    uint32_t d = kFirstReconnectDelay;
    for (int step = 0; step < 12; ++step) {
      // A linear congruential step gives repeatable values; the lowest bit of this generator
      // alternates between odd and even, so it is shifted off.
      seed = seed * 1103515245u + 12345u;
      const uint32_t next = nextReconnectDelay(d, seed >> 1);
      // The band follows the rule: base is 2d below 602 and 600 otherwise, with at most 10 below
      // it and 9 above.
      const uint32_t base = 2 * d < 602 ? 2 * d : 600;
      EXPECT_GE(next, std::max(10u, base - 10));
      EXPECT_LE(next, base + 9);
      EXPECT_LE(next, 609u);
      d = next;
    }
    EXPECT_GE(d, 590u);  // after a dozen failures the wait is about ten minutes
  }
}
