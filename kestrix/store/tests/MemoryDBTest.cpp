/*
 * Tests MemoryDB on its own. It covers per-aircraft retrieval and ordering, paging and appending,
 * uplink and aircraft removal with the running count, the message limit, field and level round
 * trips, use before open and after close, and concurrent writers and readers. The Store fixture
 * opens the database before each test, and the destructor closes it.
 */
#include "MemoryDB.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sstream>
#include <thread>
#include <vector>

#include "AcarsDict.h"
#include "Log.h"
#include "LogCapture.h"
#include "Message.h"
#include "TestMessages.h"
#include "MessageJson.h"

namespace {

std::shared_ptr<const Message> message(const std::string& addr, int32_t timestamp, const std::string& text,
                                       int32_t direction = 1) {
  // Direction 1 is a downlink by default; 0 makes an uplink.
  return downlinkMessage(addr, timestamp, text, direction);
}

// Log lines written while the object lives.

class Store : public ::testing::Test {
 protected:
  void SetUp() override { db.open(); }

  // A count of −1 asks for every aircraft.
  std::list<std::string> aircraft(int32_t offset = 0, int32_t count = -1) {
    std::list<std::string> out;
    db.getAircraftsList(offset, count, out);
    return out;
  }
  std::vector<std::string> texts(const std::string& addr, int32_t since = 0) {
    JsonValue messages;
    db.getMessages(nullptr, addr, since, messages);
    EXPECT_TRUE(messages.is_array());
    std::vector<std::string> out;
    // Each returned message object is reduced to its "text" value.
    for (const auto& object : messages) out.push_back(object.at("text").get<std::string>());
    return out;
  }

  MemoryDB db;
};

}  // namespace

TEST_F(Store, MessagesComeBackPerAircraftOldestFirstAndStrictlyAfterSince) {
  EXPECT_TRUE(db.addMessage(message("G-ABCD", 100, "first")));
  EXPECT_TRUE(db.addMessage(message("N123", 101, "other")));
  EXPECT_TRUE(db.addMessage(message("G-ABCD", 103, "third")));
  // Inserted after the 103 message but returned before it, because retrieval sorts by timestamp.
  EXPECT_TRUE(db.addMessage(message("G-ABCD", 102, "second")));
  EXPECT_EQ(texts("G-ABCD"), (std::vector<std::string>{"first", "second", "third"}));
  // since is exclusive: 102 itself is left out.
  EXPECT_EQ(texts("G-ABCD", 102), (std::vector<std::string>{"third"}));
  EXPECT_EQ(texts("N123"), (std::vector<std::string>{"other"}));
  EXPECT_TRUE(texts("UNKNOWN").empty());
  // The aircraft row keeps the time of the first message.
  EXPECT_EQ(aircraft(), (std::list<std::string>{"N123", "G-ABCD"}));
}

TEST_F(Store, JsonObjectsCarryTheLabelDescription) {
  AcarsLabelDict labels;
  std::istringstream in("H1,Message to/from terminal\n");
  std::ostringstream errors;
  labels.loadStream(in, errors);
  db.addMessage(message("G-ABCD", 100, "hello"));
  JsonValue messages;
  // The label description is looked up in the dictionary passed to getMessages.
  db.getMessages(&labels, "G-ABCD", 0, messages);
  ASSERT_EQ(messages.size(), 1u);
  const auto& object = messages[0];
  EXPECT_EQ(object["label_descr"], "Message to/from terminal");
  EXPECT_EQ(object["addr"], "G-ABCD");
  EXPECT_EQ(object["timestamp"], 100);
}

TEST_F(Store, UplinksAreStoredWithoutAnAircraftAndNeverReturned) {
  EXPECT_TRUE(db.addMessage(message("G-ABCD", 100, "to the aircraft", 0)));
  // The uplink has no Aircrafts row, so neither the message query nor the list finds it.
  EXPECT_TRUE(texts("G-ABCD").empty());
  EXPECT_TRUE(aircraft().empty());
  EXPECT_TRUE(db.addMessage(message("G-ABCD", 101, "from the aircraft")));
  EXPECT_EQ(texts("G-ABCD"), (std::vector<std::string>{"from the aircraft"}));
}

// Uplinks belong to no aircraft: they go by their own timestamp, and the
// stored count follows every kind of removal.
TEST_F(Store, UplinksAgeOutByTimestampAndTheCountFollowsEveryRemoval) {
  db.addMessage(message("G-ABCD", 100, "old uplink", 0));
  db.addMessage(message("G-ABCD", 200, "new uplink", 0));
  db.addMessage(message("G-ABCD", 150, "downlink"));
  EXPECT_EQ(db.messageCount(), 3u);
  // Strict comparison: the uplink at 100 goes, the one at 200 stays.
  db.removeUplinksBefore(200);
  EXPECT_EQ(db.messageCount(), 2u);
  // The downlink leaves through the cascade, and the count follows the recount.
  db.removeAircraft("G-ABCD");
  EXPECT_EQ(db.messageCount(), 1u);
  db.removeUplinksBefore(201);
  EXPECT_EQ(db.messageCount(), 0u);
}

// Beyond the limit the oldest messages go, a little more than the excess at
// a time; what is left is the newest.
TEST_F(Store, MessageLimitDropsTheOldestFirst) {
  db.setMessageLimit(200);
  // Trace: the 201st insert deletes 3, leaving 198, and every third insert after it does the same.
  // The remaining 249 inserts are 83 such cycles, so the run ends at 198 with "m252" oldest.
  for (int i = 0; i < 450; ++i) db.addMessage(message("A", 1000 + i, "m" + std::to_string(i)));
  EXPECT_LE(db.messageCount(), 200u);
  EXPECT_GE(db.messageCount(), 198u);
  const auto kept = texts("A");
  ASSERT_FALSE(kept.empty());
  EXPECT_EQ(kept.back(), "m449");
  EXPECT_EQ(kept.size(), db.messageCount());
  EXPECT_EQ(kept.front(), "m" + std::to_string(450 - kept.size()));
}

TEST_F(Store, PagesAreNewestFirst) {
  db.addMessage(message("A", 100, "a"));
  db.addMessage(message("B", 200, "b"));
  db.addMessage(message("C", 300, "c"));
  EXPECT_EQ(aircraft(0, 2), (std::list<std::string>{"C", "B"}));
  // Offset 2 leaves only the last aircraft, even though two are asked for.
  EXPECT_EQ(aircraft(2, 2), (std::list<std::string>{"A"}));
  EXPECT_EQ(aircraft(0, -1), (std::list<std::string>{"C", "B", "A"}));
  EXPECT_TRUE(aircraft(3, 2).empty());
  std::list<std::string> appended{"kept"};
  db.getAircraftsList(0, 1, appended);
  // The page is appended after "kept" rather than replacing the list.
  EXPECT_EQ(appended, (std::list<std::string>{"kept", "C"}));
}

TEST_F(Store, RemovedAircraftLosesItsMessagesAndComesBackAsNew) {
  db.addMessage(message("A", 100, "old"));
  db.addMessage(message("B", 200, "b"));
  db.removeAircraft("A");
  EXPECT_TRUE(texts("A").empty());
  EXPECT_EQ(aircraft(), (std::list<std::string>{"B"}));
  db.addMessage(message("A", 300, "new"));
  EXPECT_EQ(texts("A"), (std::vector<std::string>{"new"}));
  // The new row has timestamp 300, so A now comes before B.
  EXPECT_EQ(aircraft(), (std::list<std::string>{"A", "B"}));
  db.removeAircraft("never heard");  // nothing to delete, nothing goes wrong
  EXPECT_EQ(aircraft().size(), 2u);
}

TEST_F(Store, RegistrationsAreParametersNotSql) {
  // Each registration contains quotes or SQL text. Storing and reading it back intact shows it
  // went through bound parameters.
  for (const std::string addr : {"O'BRIEN", "X\" OR 1=1 --", "'; DROP TABLE Aircrafts; --"}) {
    db.addMessage(message(addr, 100, "from " + addr));
    EXPECT_EQ(texts(addr), (std::vector<std::string>{"from " + addr})) << addr;
  }
  db.removeAircraft("'; DROP TABLE Aircrafts; --");
  // Only the matching registration is deleted; the other two remain.
  EXPECT_EQ(aircraft().size(), 2u);
}

TEST_F(Store, StoredMessageKeepsEveryArchivedField) {
  // The CRLF text and the id, sourceId and source fields must survive the archive round trip
  // unchanged.
  auto original = std::make_shared<Message>(*message("G-ABCD", 100, "line one\r\nline two"));
  original->id = 42;
  original->sourceId = "north";
  original->source = 1;
  db.addMessage(original);
  JsonValue messages;
  db.getMessages(nullptr, "G-ABCD", 0, messages);
  ASSERT_EQ(messages.size(), 1u);
  JsonValue expected;
  toJson(*original, expected, nullptr, nullptr);
  EXPECT_EQ(messages[0], expected);
}

// The signal level is kept beside the archived message, so the web page
// shows it for stored messages too; a message without one has none.
TEST_F(Store, StoredMessageKeepsItsSignalLevel) {
  auto loud = std::make_shared<Message>(*message("G-ABCD", 100, "loud"));
  loud->levelDb = -23.44f;
  db.addMessage(loud);
  db.addMessage(message("G-ABCD", 101, "from the network"));
  JsonValue messages;
  db.getMessages(nullptr, "G-ABCD", 0, messages);
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0]["level"].dump(), "-23.4");
  // The second message has no level: its column is NULL and the object carries no level key.
  EXPECT_FALSE(messages[1].contains("level"));
}

TEST(StoreClosed, ReportsInsteadOfFailing) {
  LogCapture log;
  MemoryDB db;
  // Before open, addMessage logs the error and returns false instead of throwing.
  EXPECT_FALSE(db.addMessage(message("A", 1, "x")));
  EXPECT_NE(log.text().find("ERROR    MemoryDB::add_message() database is not open"), std::string::npos);
  std::list<std::string> out;
  EXPECT_THROW(db.getAircraftsList(0, 10, out), std::runtime_error);
  JsonValue messages;
  try {
    db.getMessages(nullptr, "A", 0, messages);
    FAIL() << "expected an exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "MemoryDB::getMessages(): no connection open");
  }
  // removeAircraft on a closed store returns without throwing.
  db.removeAircraft("A");

  db.open();
  EXPECT_TRUE(db.addMessage(message("A", 1, "x")));
  db.close();
  // The second close returns at once because the store is already closed.
  db.close();
  EXPECT_NE(log.text().find("DEBUG    MemoryDB::close() closed"), std::string::npos);
  EXPECT_FALSE(db.isOpen());
  // After close, addMessage again reports false.
  EXPECT_FALSE(db.addMessage(message("A", 2, "y")));
}

TEST(SqlExceptionText, NamesTheCode) {
  const SqlException e(1);
  EXPECT_EQ(e.code(), 1);
  // The text joins the numeric code with SQLite's own message for it.
  EXPECT_STREQ(e.what(), "SQLite error 1: SQL logic error");
}

TEST(StoreThreads, WritersAndReadersShareTheStore) {
  MemoryDB db;
  db.open();
  constexpr int kEach = 300;
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t) {
    threads.emplace_back([&db, t] {
      for (int i = 0; i < kEach; ++i) {
        // Each writer spreads 300 messages over 20 registrations, so each one gets 15.
        db.addMessage(message("T" + std::to_string(t) + "-" + std::to_string(i % 20), 1000 + i, "m"));
      }
    });
  }
  threads.emplace_back([&db] {
    for (int i = 0; i < 100; ++i) {
      std::list<std::string> page;
      db.getAircraftsList(0, 10, page);
      JsonValue messages;
      db.getMessages(nullptr, "T0-1", 0, messages);
      // Removes T1-3 over and over while the writers may re-create it.
      db.removeAircraft("T1-3");
    }
  });
  for (auto& thread : threads) thread.join();
  std::list<std::string> all;
  db.getAircraftsList(0, -1, all);
  // 40 registrations in all; T1-3 may be missing if its last removal came after its last message.
  EXPECT_GE(all.size(), 39u);
  JsonValue messages;
  db.getMessages(nullptr, "T0-1", 0, messages);
  // T0-1 is never removed and no limit is set, so all 15 of its messages remain.
  EXPECT_EQ(messages.size(), static_cast<std::size_t>(kEach / 20));
}
