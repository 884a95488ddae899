/*
 * Computes the TCP client's next reconnect delay; for current 10 and random 25: 20 + 5 - 10 = 15
 * seconds.
 */
#include "FeedTimings.h"

uint32_t nextReconnectDelay(uint32_t current, uint32_t random) {
  const uint64_t doubled = 2ull * current;
  const int64_t base = doubled < 602 ? static_cast<int64_t>(doubled) : 600;
  const int64_t next = base + static_cast<int64_t>(random % 20) - 10;
  return next < static_cast<int64_t>(kFirstReconnectDelay) ? kFirstReconnectDelay : static_cast<uint32_t>(next);
}
