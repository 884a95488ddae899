#include "DuplicateFilter.h"

#include <gtest/gtest.h>

#include <unordered_map>

#include "Message.h"
#include "TestMessages.h"

namespace {

Message sample(const std::string& text = "HELLO") {
  Message m = downlink("G-EUPJ", text);
  m.msgno = "M01A";
  m.flightid = "BA012A";
  return m;
}

// Two different texts whose messages hash alike (a birthday search over
// numbered texts; about 80,000 hashes).
std::pair<std::string, std::string> collidingTexts() {
  std::unordered_map<uint32_t, std::string> seen;
  for (unsigned n = 0;; ++n) {
    const std::string text = "T" + std::to_string(n);
    const auto [it, inserted] = seen.emplace(DuplicateFilter::hash(sample(text)), text);
    if (!inserted) return {it->second, text};
  }
}

}  // namespace

// Values of Boost's 32-bit hash_combine (the MurmurHash3 mixing step of
// Boost 1.74, from seed 0) over the same bytes, pinned here because newer
// Boost releases combine differently and no longer offer the old step.
TEST(DuplicateFilter, HashIsBoostHashCombineOver32Bits) {
  EXPECT_EQ(DuplicateFilter::hash(sample()), 0x8ea911bdu);
  Message high = sample("caf\xC3\xA9");
  high.mode = static_cast<char>(0xE0);
  EXPECT_EQ(DuplicateFilter::hash(high), 0x3aa74bb3u);
  // Empty strings contribute nothing: only the three characters are combined.
  EXPECT_EQ(DuplicateFilter::hash(Message{}), 0x136a954au);
}

TEST(DuplicateFilter, HashCoversEveryContentField) {
  const uint32_t base = DuplicateFilter::hash(sample());
  Message m = sample();
  m.addr = "G-EUPK";
  EXPECT_NE(DuplicateFilter::hash(m), base);
  m = sample();
  m.msgno = "M02A";
  EXPECT_NE(DuplicateFilter::hash(m), base);
  m = sample();
  m.ack = '!';
  EXPECT_NE(DuplicateFilter::hash(m), base);
  // Arrival data is not content.
  m = sample();
  m.freq = 131725000;
  m.source = 1;
  m.sourceId = "north";
  EXPECT_EQ(DuplicateFilter::hash(m), base);
}

TEST(DuplicateFilter, SameMessageInTheSameSecondPassesOnce) {
  DuplicateFilter filter;
  EXPECT_TRUE(filter.isNew(1000, sample()));
  EXPECT_FALSE(filter.isNew(1000, sample()));
  EXPECT_FALSE(filter.isNew(1000, sample()));
}

TEST(DuplicateFilter, SameMessageOneSecondLaterPassesAgain) {
  DuplicateFilter filter;
  EXPECT_TRUE(filter.isNew(1000, sample()));
  EXPECT_TRUE(filter.isNew(1001, sample()));
  EXPECT_FALSE(filter.isNew(1001, sample()));
}

TEST(DuplicateFilter, DifferentMessagesInTheSameSecondBothPass) {
  DuplicateFilter filter;
  EXPECT_TRUE(filter.isNew(1000, sample("A")));
  EXPECT_TRUE(filter.isNew(1000, sample("B")));
}

// Two different messages with the same hash are both kept; each is still
// its own duplicate within the second.
TEST(DuplicateFilter, CollidingHashesAreToldApartByTheirContent) {
  const auto [first, second] = collidingTexts();
  ASSERT_NE(first, second);
  ASSERT_EQ(DuplicateFilter::hash(sample(first)), DuplicateFilter::hash(sample(second)));
  DuplicateFilter filter;
  EXPECT_TRUE(filter.isNew(1000, sample(first)));
  EXPECT_TRUE(filter.isNew(1000, sample(second)));
  EXPECT_FALSE(filter.isNew(1000, sample(first)));
  EXPECT_FALSE(filter.isNew(1000, sample(second)));
  EXPECT_TRUE(filter.isNew(1001, sample(second)));
}

TEST(DuplicateFilter, OldEntriesArePrunedEveryThreeSeconds) {
  DuplicateFilter filter;
  EXPECT_TRUE(filter.isNew(1000, sample("A")));
  EXPECT_TRUE(filter.isNew(1001, sample("B")));
  EXPECT_EQ(filter.size(), 2u);
  // The clean-up runs again at 1003, but A is only 3 seconds old: kept.
  EXPECT_TRUE(filter.isNew(1003, sample("C")));
  EXPECT_EQ(filter.size(), 3u);
  // No clean-up at 1004 (one second after the last one).
  EXPECT_TRUE(filter.isNew(1004, sample("D")));
  EXPECT_EQ(filter.size(), 4u);
  // At 1006: A (6 s), B (5 s) go; C (3 s), D (2 s) stay; E is added.
  EXPECT_TRUE(filter.isNew(1006, sample("E")));
  EXPECT_EQ(filter.size(), 3u);
}
