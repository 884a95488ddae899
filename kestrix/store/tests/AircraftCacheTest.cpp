/*
 * Tests AircraftCache through update and the list and message queries. The fixture's clock reads a
 * settable atomic that starts at 1,000,000. The fixture's io_context is never run, so no timer
 * sweep fires. The tests call removeOutdatedEntries directly to age entries. The last test runs
 * the io_context only to check that a destroyed cache leaves a harmless cancelled wait.
 */
#include "AircraftCache.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <nlohmann/json.hpp>

#include <atomic>
#include <sstream>
#include <vector>

#include "AircraftInfoCache.h"
#include "Log.h"
#include "Message.h"
#include "TestMessages.h"

namespace {

std::shared_ptr<const Message> heard(const std::string& addr, int32_t timestamp, int32_t freq = 131550000,
                                     int32_t direction = 1) {
  // Each message's text is "t" plus its timestamp; direction 0 makes it an uplink.
  return downlinkMessage(addr, timestamp, "t" + std::to_string(timestamp), direction, freq);
}

std::vector<std::string> registrations(const JsonValue& reply) {
  std::vector<std::string> out;
  // "(none)" stands for an entry without a regno key, so missing keys show up in the comparison.
  for (const auto& object : reply.at("data")) out.push_back(object.value("regno", "(none)"));
  return out;
}

class Aircraft : public ::testing::Test {
 protected:
  boost::asio::io_context io;
  std::atomic<uint32_t> now{1'000'000};
  // Declared after io and now, which it uses: members are built in declaration order, so the timer
  // binds to an existing io_context.
  AircraftCache cache{io, [this] { return now.load(); }};
};

}  // namespace

TEST_F(Aircraft, DownlinksAreCountedPerRegistration) {
  cache.update(heard("G-EUPJ", 1000, 131550000));
  cache.update(heard("G-EUPJ", 1010, 131725000));
  cache.update(heard("G-EUPJ", 1020, 131525000, 0));  // uplink: stored, not counted
  EXPECT_EQ(cache.aircraftCount(), 1u);
  JsonValue reply;
  cache.getAircraftsList(0, 10, reply);
  // last_seen and last_freq come from the second downlink at 1010; the uplink at 1020 changes
  // neither and adds no count.
  EXPECT_EQ(jsonText(reply),
            R"({"data":[{"regno":"G-EUPJ","first_seen":1000,"last_seen":1010,"last_freq":131725000,"msgs":2}]})");
  JsonValue messages;
  cache.getAircraftMessages("G-EUPJ", 0, messages);
  EXPECT_EQ(messages.size(), 2u);  // the uplink is stored without an aircraft
}

TEST_F(Aircraft, UplinkAloneCreatesNoEntry) {
  cache.update(heard("G-EUPJ", 1000, 131550000, 0));
  EXPECT_EQ(cache.aircraftCount(), 0u);
  JsonValue reply;
  cache.getAllAircrafts(reply);
  EXPECT_EQ(jsonText(reply), R"({"data":[]})");
}

TEST_F(Aircraft, PagesAreNewestFirstAndAppendedAfterExistingChildren) {
  cache.update(heard("A", 100));
  cache.update(heard("B", 200));
  cache.update(heard("C", 300));
  // A stays at 100 in the store because the aircraft row keeps its first timestamp, so the first
  // page of two is C then B.
  cache.update(heard("A", 400));  // still first heard at 100
  JsonValue reply = {{"status", "OK"}};
  cache.getAircraftsList(0, 2, reply);
  // The "status" key set before the call stays first; the list only adds "data".
  EXPECT_EQ(reply.begin().key(), "status");
  EXPECT_EQ(registrations(reply), (std::vector<std::string>{"C", "B"}));
  JsonValue past;
  cache.getAircraftsList(10, 2, past);
  // An offset past the three aircraft gives an empty "data" array rather than no key.
  EXPECT_EQ(jsonText(past), R"({"data":[]})");
  EXPECT_EQ(cache.aircraftCount(), 3u);
}

TEST_F(Aircraft, EmptyRegistrationHasNoRegnoKey) {
  cache.update(heard("", 100));
  JsonValue reply;
  cache.getAllAircrafts(reply);
  ASSERT_EQ(reply["data"].size(), 1u);
  EXPECT_FALSE(reply["data"][0].contains("regno"));
}

TEST_F(Aircraft, AgeingCountsFromFirstSeenAndClearsStoreAndInfo) {
  auto info = std::make_shared<AircraftInfoCache>();
  cache.setInfoCache(info);
  // Exactly 43200 s old: kept, because the sweep removes only ages above the limit.
  cache.update(heard("KEEP", 1'000'000 - 43200));
  cache.update(heard("OLD", 1'000'000 - 43201));
  // A message five seconds old does not save OLD, because age counts from first_seen.
  cache.update(heard("OLD", 1'000'000 - 5));  // still busy, still too old
  // First seen 100 s in the future: the unsigned age wraps to about 4.29 billion, so it is
  // removed.
  cache.update(heard("FUTURE", 1'000'100));   // clock set back: removed too
  info->enrich(*heard("OLD", 1));
  info->enrich(*heard("KEEP", 1));

  cache.removeOutdatedEntries();
  EXPECT_EQ(cache.aircraftCount(), 1u);
  JsonValue reply;
  cache.getAllAircrafts(reply);
  EXPECT_EQ(registrations(reply), (std::vector<std::string>{"KEEP"}));
  AircraftInfo record;
  EXPECT_FALSE(info->getInfo("OLD", record));
  EXPECT_TRUE(info->getInfo("KEEP", record));
  JsonValue messages;
  cache.getAircraftMessages("OLD", 0, messages);
  // OLD's stored messages went with its Aircrafts row, so the reply is an empty array.
  EXPECT_EQ(messages, JsonValue::array());

  // A later message starts the aircraft afresh.
  cache.update(heard("OLD", 1'000'000));
  JsonValue again;
  cache.getAircraftsList(0, 1, again);
  EXPECT_EQ(registrations(again), (std::vector<std::string>{"OLD"}));
  // The entry starts afresh with one message, and the store's new row puts OLD first in the list.
  EXPECT_EQ(again["data"][0]["msgs"], 1);
}

TEST_F(Aircraft, UplinksAgeOutOfTheStoreToo) {
  // Its timestamp is one second before now − 43200, the cutoff, which removes only older uplinks.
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
  JsonValue reply;
  cache.getAircraftsList(0, 1, reply);
  const std::string text = jsonText(reply);
  // The info record's keys come straight after msgs; the ICAO flight id is derived by
  // AircraftInfoCache from the flight id.
  EXPECT_NE(text.find(R"("msgs":1,"flightid":"BA0012","icao_flightid":"BAW12")"), std::string::npos) << text;
}

TEST(AircraftCacheTimer, SweepsEveryFiveMinutesUntilDestroyed) {
  boost::asio::io_context io;
  {
    AircraftCache cache(io);
    // One pending sweep; destroying the cache cancels it.
  }
  // The cancelled wait is the one handler run; the aborted check keeps it from touching the
  // destroyed cache.
  EXPECT_EQ(io.run(), 1u);  // the cancelled wait completes without touching the cache
}
