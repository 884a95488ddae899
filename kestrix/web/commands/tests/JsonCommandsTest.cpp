/*
 * Exercises the JSON commands by calling each one directly, outside the dispatcher and the server.
 * The aircraft commands read an AircraftCache filled with test downlinks. The getMessages tests
 * feed a MessageProcessor, stop it, and only then query it. They compare the command's own reply
 * text with a document rebuilt from getRecentMessages, toJson and jsonText. Missing members
 * surface as std::runtime_error thrown out of execute, while an unknown query value becomes an
 * ERROR reply.
 */
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <nlohmann/json.hpp>

#include <sstream>
#include <stdexcept>

#include "AircraftCache.h"
#include "AircraftInfoCache.h"
#include "AircraftMessagesCommand.h"
#include "AircraftsCommand.h"
#include "CommandGetConfig.h"
#include "CommandGetFreq.h"
#include "CommandGetMessages.h"
#include "Message.h"
#include "TestMessages.h"
#include "MessageJson.h"
#include "MessageProcessor.h"
#include "VrsAircraft.h"

namespace {

// Runs one command's execute as the dispatcher would, with "status" preset.
JsonValue run(BaseJsonCommand& command, const std::string& request) {
  // execute only adds members to the reply it is given, so the preset "status" comes first in the
  // key order that the exact-text checks compare.
  JsonValue reply = {{"status", "OK"}};
  // No HttpRequest is passed: these commands answer at once into reply.
  command.execute(nullptr, parseJson(request), reply);
  return reply;
}

std::shared_ptr<const Message> downlink(const std::string& addr, int32_t timestamp, const std::string& text) {
  return downlinkMessage(addr, timestamp, text);
}

class Commands : public ::testing::Test {
 protected:
  // Drops the fixture's reference to the cache after each test, before the fixture's members are
  // destroyed.
  void TearDown() override { cache.reset(); }
  boost::asio::io_context io;
  // The cache is built on io, but these tests never run io.
  std::shared_ptr<AircraftCache> cache = std::make_shared<AircraftCache>(io);
};

}  // namespace

TEST_F(Commands, AircraftListPagesTotalsAndErrors) {
  cache->update(downlink("A", 100, "a"));
  cache->update(downlink("B", 200, "b"));
  cache->update(downlink("C", 300, "c"));
  AircraftsCommand command(cache);

  // Old clients send numbers as strings; the answer has real numbers.
  const JsonValue page = run(command, R"({"req":"getAircrafts","data":{"query":"list","offset":"0","count":2}})");
  // first_seen is 100, 200 and 300 for A, B and C. The first entry is C, so the list is newest
  // first.
  EXPECT_EQ(page["status"], "OK");
  EXPECT_EQ(page["total"], 3);
  ASSERT_EQ(page["data"].size(), 2u);
  EXPECT_EQ(page["data"][0]["regno"], "C");
  EXPECT_EQ(page["data"][0]["first_seen"], 300);
  // "total" is written after "data", and the reply keeps insertion order, so it is the last key.
  EXPECT_EQ(std::prev(page.end()).key(), "total");

  // With no offset and no count, all three aircraft come back.
  EXPECT_EQ(run(command, R"({"data":{"query":"list"}})")["data"].size(), 3u);
  // An unreadable page asks for everything.
  EXPECT_EQ(run(command, R"({"data":{"query":"list","offset":"x","count":2}})")["data"].size(), 3u);
  // A fractional offset counts as unreadable, just like the string "x".
  EXPECT_EQ(run(command, R"({"data":{"query":"list","offset":0.5,"count":2}})")["data"].size(), 3u);

  const JsonValue total = run(command, R"({"data":{"query":"total"}})");
  // A "total" query adds only "total", with no "data" member.
  EXPECT_EQ(total, (JsonValue{{"status", "OK"}, {"total", 3}}));

  // An unknown query gives an ERROR reply, not an exception.
  const JsonValue wrong = run(command, R"({"data":{"query":"everything"}})");
  EXPECT_EQ(wrong["status"], "ERROR");
  EXPECT_EQ(wrong["message"], "Wrong query type");

  // A missing query throws, and the message names the path "data.query".
  try {
    run(command, R"({"data":{}})");
    FAIL() << "expected the missing query to throw";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "No such node (data.query)");
  }
}

TEST_F(Commands, AircraftMessagesNewerThanTheTimestamp) {
  cache->update(downlink("G-EUPJ", 100, "first"));
  cache->update(downlink("G-EUPJ", 200, "second"));
  AircraftMessagesCommand command(cache);
  // Only messages strictly newer than the timestamp are returned: 100 excludes "first" and keeps
  // "second" (200).
  const JsonValue reply = run(command, R"({"data":{"addr":"G-EUPJ","timestamp":100}})");
  ASSERT_EQ(reply["messages"].size(), 1u);
  EXPECT_EQ(reply["messages"][0]["text"], "second");
  EXPECT_EQ(reply["messages"][0]["timestamp"], 200);
  // "200" as a string is read as 200. Nothing is newer, yet an empty "messages" array is still
  // written.
  EXPECT_EQ(jsonText(run(command, R"({"data":{"addr":"G-EUPJ","timestamp":"200"}})")),
            R"({"status":"OK","messages":[]})");
  try {
    run(command, R"({"data":{"addr":"G-EUPJ"}})");
    FAIL() << "expected the missing timestamp to throw";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "No such node (data.timestamp)");
  }
}

// The getMessages reply as the dispatcher sends it (its own JSON text).
JsonValue recent(CommandGetMessages& command, const std::string& request) {
  // Parses the text back so the tests can index into it.
  return parseJson(command.replyText(parseJson(request)));
}

// The getMessages reply written the plain way: the whole document built with
// toJson and written by jsonText.
std::string documentReply(const MessageProcessor& processor, uint32_t timestamp, uint32_t id) {
  JsonValue reply = {{"status", "OK"}};
  for (const auto& entry : processor.getRecentMessages(timestamp, id)) {
    // operator[] creates "messages" and the "msgN" object on first use. With no entries, the reply
    // has no "messages" member at all.
    JsonValue& object = reply["messages"]["msg" + std::to_string(entry.index)];
    toJson(*entry.message, object, processor.labelDictionary(), processor.aircraftInfoCache().get());
  }
  // "message" goes after "messages", so byte comparisons also check key order.
  reply["message"] = "OK";
  return jsonText(reply);
}

TEST(JsonCommands, RecentMessagesByTimestampThenId) {
  MessageProcessor processor(nullptr);
  std::ostringstream console;
  processor.setConsoleStream(&console);
  processor.setAircraftDictionaries(nullptr, nullptr, nullptr);
  // One message is reused with new texts: "one" and "two" at 1000, "three" at 1001.
  Message m = *downlink("G-EUPJ", 0, "one");
  processor.processMessage(1000, m);
  m.text = "two";
  processor.processMessage(1000, m);
  m.text = "three";
  processor.processMessage(1001, m);
  // Processing is stopped before any command reads the processor.
  processor.stop();
  CommandGetMessages command(processor);

  const JsonValue all = recent(command, R"({"req":"getMessages","data":{}})");
  EXPECT_EQ(all["message"], "OK");
  // msg0 is the newest ("three") and msg2 the oldest ("one").
  EXPECT_EQ(all["messages"]["msg0"]["text"], "three");
  EXPECT_EQ(all["messages"]["msg2"]["text"], "one");
  // Only both together select: one alone, or one unreadable, asks for all.
  EXPECT_EQ(recent(command, R"({"data":{"timestamp":1001}})")["messages"].size(), 3u);
  EXPECT_EQ(recent(command, R"({"data":{"timestamp":1001,"id":"two"}})")["messages"].size(), 3u);

  // After (1000, id 0), "two" and "three" remain; "one" is left out.
  const JsonValue newer = recent(command, R"({"data":{"timestamp":"1000","id":0}})");
  EXPECT_EQ(newer["messages"].size(), 2u);
  EXPECT_EQ(newer["messages"]["msg1"]["text"], "two");
  const JsonValue none = recent(command, R"({"data":{"timestamp":1001,"id":2}})");
  // Nothing lies after (1001, 2), so only status and message are written.
  EXPECT_EQ(none, (JsonValue{{"status", "OK"}, {"message", "OK"}}));
}

// Stored texts stand in for the document only while they give the same bytes:
// text that needs escapes, label descriptions, Virtual Radar Server data,
// and aircraft records that appear, change and go after a message was first
// served.
TEST(JsonCommands, RecentMessagesReplyIsByteForByteTheWrittenTree) {
  AcarsLabelDict labels;
  std::istringstream in("H1,Message to/from terminal\n");
  std::ostringstream errors;
  labels.loadStream(in, errors);
  MessageProcessor processor(&labels);
  std::ostringstream console;
  processor.setConsoleStream(&console);
  processor.setAircraftDictionaries(nullptr, nullptr, nullptr);
  auto info = std::make_shared<AircraftInfoCache>();
  processor.setAircraftInfoCache(info);

  // Texts that need JSON escapes, control bytes, a byte that is never valid UTF-8, and an empty
  // text.
  const char* texts[] = {"plain", "quote \" backslash \\ slash / tab \t line\r\n", "\x01\x1f\x7f bytes \xc3\xa9 \xff",
                         ""};
  for (int i = 0; i < 12; ++i) {
    // i % 3 == 0 gives G-EUPJ for i = 0, 3, 6 and 9; the others get N1, N2, N4 and so on. Even i
    // also carry VRS attributes with quotes and a dotted key.
    Message m = *downlink(i % 3 == 0 ? "G-EUPJ" : "N" + std::to_string(i), 0, texts[i % 4]);
    m.flightid = "BA" + std::to_string(100 + i);
    if (i % 2 == 0) {
      m.vrs = std::make_shared<VrsAircraft>();
      m.vrs->attributes = {{"Call", "BAW" + std::to_string(i)}, {"Op", "A \"quoted\" name"}, {"a.b", "dotted"}};
    }
    if (i == 3) m.ack = '1';
    if (i == 4) info->enrich(m);
    // i / 2 pairs the messages: i = 0 and 1 at 1000, up to i = 10 and 11 at 1005.
    processor.processMessage(1000 + static_cast<uint32_t>(i / 2), m);
  }
  processor.stop();
  CommandGetMessages command(processor);

  const auto check = [&](const std::string& request, uint32_t timestamp, uint32_t id) {
    EXPECT_EQ(command.replyText(parseJson(request)), documentReply(processor, timestamp, id)) << request;
  };
  check(R"({"data":{}})", 0, 0);
  check(R"({"data":{}})", 0, 0);  // now from the stored texts
  check(R"({"data":{"timestamp":1003,"id":6}})", 1003, 6);
  // 2000 is past every message, so the reply is empty.
  check(R"({"data":{"timestamp":2000,"id":0}})", 2000, 0);

  Message g = *downlink("G-EUPJ", 0, "");
  g.flightid = "LH400";
  // Changes the record for G-EUPJ after its messages were already served.
  info->enrich(g);  // a record appears for messages served already
  check(R"({"data":{}})", 0, 0);
  g.flightid = "LH401";
  info->enrich(g);  // and changes
  check(R"({"data":{}})", 0, 0);
  info->erase("G-EUPJ");
  // N4 is the message enriched at i == 4.
  info->erase("N4");
  check(R"({"data":{}})", 0, 0);
}

TEST(JsonCommands, FrequenciesAndConfiguration) {
  // Frequencies appear as freq0 and freq1 in list order, with "message" last.
  CommandGetFreq freq({131550000, 131725000});
  EXPECT_EQ(jsonText(run(freq, R"({"req":"getFreq"})")),
            R"({"status":"OK","freqs":{"freq0":131550000,"freq1":131725000},"message":"OK"})");
  CommandGetFreq none({});
  // An empty list writes no "freqs" member at all.
  EXPECT_EQ(jsonText(run(none, R"({"req":"getFreq"})")), R"({"status":"OK","message":"OK"})");

  CommandGetConfig config("http://vrs.example:8080", "");
  EXPECT_EQ(jsonText(run(config, R"({"req":"getConfig"})")),
            R"({"status":"OK","vrsUrl":"http://vrs.example:8080","picturesUrl":"","localPicturesUrl":"/img/pics/",)"
            R"("version":"v.20181201","message":"OK"})");
}
