#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <sstream>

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

using boost::property_tree::ptree;

namespace {

ptree parse(const std::string& json) {
  std::istringstream in(json);
  ptree tree;
  boost::property_tree::read_json(in, tree);
  return tree;
}

// Runs one command's execute as the dispatcher would, with "status" preset.
ptree run(BaseJsonCommand& command, const std::string& request) {
  ptree reply;
  reply.put("status", "OK");
  command.execute(nullptr, parse(request), reply);
  return reply;
}

std::shared_ptr<const Message> downlink(const std::string& addr, int32_t timestamp, const std::string& text) {
  return downlinkMessage(addr, timestamp, text);
}

class Commands : public ::testing::Test {
 protected:
  void TearDown() override { cache.reset(); }
  boost::asio::io_context io;
  std::shared_ptr<AircraftCache> cache = std::make_shared<AircraftCache>(io);
};

}  // namespace

TEST_F(Commands, AircraftListPagesTotalsAndErrors) {
  cache->update(downlink("A", 100, "a"));
  cache->update(downlink("B", 200, "b"));
  cache->update(downlink("C", 300, "c"));
  AircraftsCommand command(cache);

  ptree page = run(command, R"({"req":"getAircrafts","data":{"query":"list","offset":"0","count":2}})");
  EXPECT_EQ(page.get<std::string>("status"), "OK");
  EXPECT_EQ(page.get<std::string>("total"), "3");
  ASSERT_EQ(page.get_child("data").size(), 2u);
  EXPECT_EQ(page.get_child("data").begin()->second.get<std::string>("regno"), "C");

  ptree all = run(command, R"({"data":{"query":"list"}})");
  EXPECT_EQ(all.get_child("data").size(), 3u);
  ptree bad = run(command, R"({"data":{"query":"list","offset":"x","count":2}})");
  EXPECT_EQ(bad.get_child("data").size(), 3u);  // an unreadable page asks for everything

  ptree total = run(command, R"({"data":{"query":"total"}})");
  EXPECT_EQ(total.get<std::string>("total"), "3");
  EXPECT_EQ(total.count("data"), 0u);

  ptree wrong = run(command, R"({"data":{"query":"everything"}})");
  EXPECT_EQ(wrong.get<std::string>("status"), "ERROR");
  EXPECT_EQ(wrong.get<std::string>("message"), "Wrong query type");

  EXPECT_THROW(run(command, R"({"data":{}})"), boost::property_tree::ptree_error);
}

TEST_F(Commands, AircraftMessagesNewerThanTheTimestamp) {
  cache->update(downlink("G-EUPJ", 100, "first"));
  cache->update(downlink("G-EUPJ", 200, "second"));
  AircraftMessagesCommand command(cache);
  ptree reply = run(command, R"({"data":{"addr":"G-EUPJ","timestamp":100}})");
  ASSERT_EQ(reply.get_child("messages").size(), 1u);
  EXPECT_EQ(reply.get_child("messages").begin()->second.get<std::string>("text"), "second");
  try {
    run(command, R"({"data":{"addr":"G-EUPJ"}})");
    FAIL() << "expected the tree's error";
  } catch (const boost::property_tree::ptree_error& e) {
    EXPECT_STREQ(e.what(), "No such node (data.timestamp)");
  }
}

// The getMessages reply as the dispatcher sends it (its own JSON text).
ptree recent(CommandGetMessages& command, const std::string& request) { return parse(command.replyText(parse(request))); }

// The getMessages reply written the plain way: the whole tree built with
// toJson and written by the JSON writer.
std::string treeReply(const MessageProcessor& processor, uint32_t timestamp, uint32_t id) {
  ptree reply;
  reply.put("status", "OK");
  using Path = ptree::path_type;
  for (const auto& entry : processor.getRecentMessages(timestamp, id)) {
    ptree object;
    toJson(*entry.message, object, processor.labelDictionary(), processor.aircraftInfoCache().get());
    reply.put_child(Path("messages", '\0') / Path("msg" + std::to_string(entry.index), '\0'), object);
  }
  reply.put("message", "OK");
  std::ostringstream out;
  boost::property_tree::write_json(out, reply);
  return out.str();
}

TEST(JsonCommands, RecentMessagesByTimestampThenId) {
  MessageProcessor processor(nullptr);
  std::ostringstream console;
  processor.setConsoleStream(&console);
  processor.setAircraftDictionaries(nullptr, nullptr, nullptr);
  Message m = *downlink("G-EUPJ", 0, "one");
  processor.processMessage(1000, m);
  m.text = "two";
  processor.processMessage(1000, m);
  m.text = "three";
  processor.processMessage(1001, m);
  processor.stop();
  CommandGetMessages command(processor);

  ptree all = recent(command, R"({"req":"getMessages","data":{}})");
  EXPECT_EQ(all.get<std::string>("message"), "OK");
  EXPECT_EQ(all.get<std::string>("messages.msg0.text"), "three");
  EXPECT_EQ(all.get<std::string>("messages.msg2.text"), "one");

  ptree newer = recent(command, R"({"data":{"timestamp":"1000","id":0}})");
  EXPECT_EQ(newer.get_child("messages").size(), 2u);
  EXPECT_EQ(newer.get<std::string>("messages.msg1.text"), "two");
  ptree none = recent(command, R"({"data":{"timestamp":1001,"id":2}})");
  EXPECT_EQ(none.count("messages"), 0u);
}

// Stored texts stand in for the tree only while they give the same bytes:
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

  const char* texts[] = {"plain", "quote \" backslash \\ slash / tab \t line\r\n", "\x01\x1f\x7f bytes \xc3\xa9 \xff",
                         ""};
  for (int i = 0; i < 12; ++i) {
    Message m = *downlink(i % 3 == 0 ? "G-EUPJ" : "N" + std::to_string(i), 0, texts[i % 4]);
    m.flightid = "BA" + std::to_string(100 + i);
    if (i % 2 == 0) {
      m.vrs = std::make_shared<VrsAircraft>();
      m.vrs->attributes = {{"Call", "BAW" + std::to_string(i)}, {"Op", "A \"quoted\" name"}, {"a.b", "dotted"}};
    }
    if (i == 3) m.ack = '1';
    if (i == 4) info->enrich(m);
    processor.processMessage(1000 + static_cast<uint32_t>(i / 2), m);
  }
  processor.stop();
  CommandGetMessages command(processor);

  const auto check = [&](const std::string& request, uint32_t timestamp, uint32_t id) {
    EXPECT_EQ(command.replyText(parse(request)), treeReply(processor, timestamp, id)) << request;
  };
  check(R"({"data":{}})", 0, 0);
  check(R"({"data":{}})", 0, 0);  // now from the stored texts
  check(R"({"data":{"timestamp":1003,"id":6}})", 1003, 6);
  check(R"({"data":{"timestamp":2000,"id":0}})", 2000, 0);

  Message g = *downlink("G-EUPJ", 0, "");
  g.flightid = "LH400";
  info->enrich(g);  // a record appears for messages served already
  check(R"({"data":{}})", 0, 0);
  g.flightid = "LH401";
  info->enrich(g);  // and changes
  check(R"({"data":{}})", 0, 0);
  info->erase("G-EUPJ");
  info->erase("N4");
  check(R"({"data":{}})", 0, 0);
}

TEST(JsonCommands, FrequenciesAndConfiguration) {
  CommandGetFreq freq({131550000, 131725000});
  ptree f = run(freq, R"({"req":"getFreq"})");
  EXPECT_EQ(f.get<std::string>("freqs.freq0"), "131550000");
  EXPECT_EQ(f.get<std::string>("freqs.freq1"), "131725000");
  EXPECT_EQ(f.get<std::string>("message"), "OK");

  CommandGetConfig config("http://vrs.example:8080", "");
  ptree c = run(config, R"({"req":"getConfig"})");
  EXPECT_EQ(c.get<std::string>("vrsUrl"), "http://vrs.example:8080");
  EXPECT_EQ(c.get<std::string>("picturesUrl"), "");
  EXPECT_EQ(c.get<std::string>("localPicturesUrl"), "/img/pics/");
  EXPECT_EQ(c.get<std::string>("version"), "v.20181201");
}
