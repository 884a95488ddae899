#include "AircraftCache.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/property_tree/ptree.hpp>

#include <atomic>
#include <sstream>
#include <vector>

#include "AircraftInfoCache.h"
#include "Log.h"
#include "Message.h"
#include "TestMessages.h"

using boost::property_tree::ptree;

namespace {

std::shared_ptr<const Message> heard(const std::string& addr, int32_t timestamp, int32_t freq = 131550000,
                                     int32_t direction = 1) {
  return downlinkMessage(addr, timestamp, "t" + std::to_string(timestamp), direction, freq);
}

using Pairs = std::vector<std::pair<std::string, std::string>>;

Pairs keys(const ptree& object) {
  Pairs out;
  for (const auto& [key, value] : object) out.emplace_back(key, value.data());
  return out;
}

std::vector<std::string> registrations(const ptree& tree) {
  std::vector<std::string> out;
  for (const auto& [key, object] : tree.get_child("data")) out.push_back(object.get<std::string>("regno", "(none)"));
  return out;
}

class Aircraft : public ::testing::Test {
 protected:
  boost::asio::io_context io;
  std::atomic<uint32_t> now{1'000'000};
  AircraftCache cache{io, [this] { return now.load(); }};
};

}  // namespace

TEST_F(Aircraft, DownlinksAreCountedPerRegistration) {
  cache.update(heard("G-EUPJ", 1000, 131550000));
  cache.update(heard("G-EUPJ", 1010, 131725000));
  cache.update(heard("G-EUPJ", 1020, 131525000, 0));  // uplink: stored, not counted
  EXPECT_EQ(cache.aircraftCount(), 1u);
  ptree tree;
  cache.getAircraftsList(0, 10, tree);
  ASSERT_EQ(tree.get_child("data").size(), 1u);
  EXPECT_EQ(keys(tree.get_child("data").begin()->second),
            (Pairs{{"regno", "G-EUPJ"}, {"first_seen", "1000"}, {"last_seen", "1010"}, {"last_freq", "131725000"},
                   {"msgs", "2"}}));
  ptree messages;
  cache.getAircraftMessages("G-EUPJ", 0, messages);
  EXPECT_EQ(messages.size(), 2u);  // the uplink is stored without an aircraft
}

TEST_F(Aircraft, UplinkAloneCreatesNoEntry) {
  cache.update(heard("G-EUPJ", 1000, 131550000, 0));
  EXPECT_EQ(cache.aircraftCount(), 0u);
  ptree tree;
  cache.getAllAircrafts(tree);
  EXPECT_TRUE(tree.get_child("data").empty());
}

TEST_F(Aircraft, PagesAreNewestFirstAndAppendedAfterExistingChildren) {
  cache.update(heard("A", 100));
  cache.update(heard("B", 200));
  cache.update(heard("C", 300));
  cache.update(heard("A", 400));  // still first heard at 100
  ptree tree;
  tree.put("status", "OK");
  cache.getAircraftsList(0, 2, tree);
  EXPECT_EQ(tree.begin()->first, "status");
  EXPECT_EQ(registrations(tree), (std::vector<std::string>{"C", "B"}));
  ptree past;
  cache.getAircraftsList(10, 2, past);
  EXPECT_TRUE(past.get_child("data").empty());
  EXPECT_EQ(cache.aircraftCount(), 3u);
}

TEST_F(Aircraft, EmptyRegistrationHasNoRegnoKey) {
  cache.update(heard("", 100));
  ptree tree;
  cache.getAllAircrafts(tree);
  ASSERT_EQ(tree.get_child("data").size(), 1u);
  EXPECT_EQ(tree.get_child("data").begin()->second.count("regno"), 0u);
}

TEST_F(Aircraft, AgeingCountsFromFirstSeenAndClearsStoreAndInfo) {
  auto info = std::make_shared<AircraftInfoCache>();
  cache.setInfoCache(info);
  cache.update(heard("KEEP", 1'000'000 - 43200));
  cache.update(heard("OLD", 1'000'000 - 43201));
  cache.update(heard("OLD", 1'000'000 - 5));  // still busy, still too old
  cache.update(heard("FUTURE", 1'000'100));   // clock set back: removed too
  info->enrich(*heard("OLD", 1));
  info->enrich(*heard("KEEP", 1));

  cache.removeOutdatedEntries();
  EXPECT_EQ(cache.aircraftCount(), 1u);
  ptree tree;
  cache.getAllAircrafts(tree);
  EXPECT_EQ(registrations(tree), (std::vector<std::string>{"KEEP"}));
  AircraftInfo record;
  EXPECT_FALSE(info->getInfo("OLD", record));
  EXPECT_TRUE(info->getInfo("KEEP", record));
  ptree messages;
  cache.getAircraftMessages("OLD", 0, messages);
  EXPECT_TRUE(messages.empty());

  // A later message starts the aircraft afresh.
  cache.update(heard("OLD", 1'000'000));
  ptree again;
  cache.getAircraftsList(0, 1, again);
  EXPECT_EQ(registrations(again), (std::vector<std::string>{"OLD"}));
  EXPECT_EQ(again.get<std::string>("data..msgs"), "1");
}

TEST_F(Aircraft, UplinksAgeOutOfTheStoreToo) {
  cache.update(heard("G-EUPJ", 1'000'000 - 43201, 131550000, 0));  // too old
  cache.update(heard("G-EUPJ", 1'000'000 - 43200, 131550000, 0));
  EXPECT_EQ(cache.storedMessages(), 2u);
  cache.removeOutdatedEntries();
  EXPECT_EQ(cache.storedMessages(), 1u);
}

TEST_F(Aircraft, InformationKeysFollowTheEntryKeys) {
  auto info = std::make_shared<AircraftInfoCache>();
  cache.setInfoCache(info);
  cache.update(heard("G-EUPJ", 100));
  Message m;
  m.addr = "G-EUPJ";
  m.flightid = "BA0012";
  info->enrich(m);
  ptree tree;
  cache.getAircraftsList(0, 1, tree);
  const Pairs got = keys(tree.get_child("data").begin()->second);
  ASSERT_GE(got.size(), 7u);
  EXPECT_EQ(got[4], (std::pair<std::string, std::string>{"msgs", "1"}));
  EXPECT_EQ(got[5], (std::pair<std::string, std::string>{"flightid", "BA0012"}));
  EXPECT_EQ(got[6], (std::pair<std::string, std::string>{"icao_flightid", "BAW12"}));
}

TEST(AircraftCacheTimer, SweepsEveryFiveMinutesUntilDestroyed) {
  boost::asio::io_context io;
  {
    AircraftCache cache(io);
    // One pending sweep; destroying the cache cancels it.
  }
  EXPECT_EQ(io.run(), 1u);  // the cancelled wait completes without touching the cache
}
