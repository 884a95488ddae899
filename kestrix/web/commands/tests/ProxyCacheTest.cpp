#include "ProxyCache.h"

#include <gtest/gtest.h>

TEST(ProxyCacheTest, EntriesLiveUntilSixHoursWithoutARead) {
  uint32_t now = 1'000'000;
  ProxyCache cache([&now] { return now; });
  EXPECT_EQ(cache.lookup("EGLL"), "");
  cache.store("EGLL", R"({"name":"Heathrow"})");
  cache.store("EDDF", R"({"name":"Frankfurt"})");

  now += 21599;
  EXPECT_EQ(cache.lookup("EGLL"), R"({"name":"Heathrow"})");  // read: lifetime starts again
  now += 31;  // EDDF unread for more than 21600 s, and the next purge is due
  EXPECT_EQ(cache.lookup("EDDF"), "");
  EXPECT_EQ(cache.size(), 1u);

  now += 21568;
  EXPECT_EQ(cache.lookup("EGLL"), R"({"name":"Heathrow"})");
  cache.store("EGLL", "replaced");
  EXPECT_EQ(cache.lookup("EGLL"), "replaced");
}

TEST(ProxyCacheTest, ExpiredEntriesGoAtTheNextPurgeAtMostEveryThirtySeconds) {
  uint32_t now = 1'000'000;
  ProxyCache cache([&now] { return now; });
  cache.store("A", "a");  // the first purge runs here
  now += 29;
  cache.store("B", "b");  // too soon for another purge
  now = 1'000'000 + 21600;
  EXPECT_EQ(cache.lookup("X"), "");  // purge: A expired, B (21571 s) stays
  EXPECT_EQ(cache.size(), 1u);
  EXPECT_EQ(cache.lookup("B"), "b");
}
