#include "JsonRecordFormat.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "KestrixVersion.h"
#include "RecordFormats.h"
#include "RecordTestSupport.h"

namespace {

nlohmann::ordered_json parsed(const std::string& line) {
  EXPECT_FALSE(line.empty());
  EXPECT_EQ(line.back(), '\n');
  EXPECT_EQ(line.find('\n'), line.size() - 1) << "one object per line";
  return nlohmann::ordered_json::parse(line);
}

// A downlink as the radio delivers it, with the reception details set.
Message received() {
  Message m = sampleMessage();
  m.stationId = "KX-TEST";
  m.channel = 2;
  m.levelDb = -23.44f;
  m.correctedBits = 1;
  m.lastBlock = true;
  return m;
}

}  // namespace

TEST(JsonRecordFormat, DownlinkWithEveryFieldByteForByte) {
  const std::string expected =
      std::string(R"({"timestamp":1551963909.0429,"station_id":"KX-TEST","channel":2,"freq":131.55,)") +
      R"("level":-23.4,"error":1,"mode":"2","label":"H1","block_id":"5","ack":false,"tail":"N123AB",)" +
      R"("flight":"AB1234","msgno":"M01A","text":"A,B\r\nC","end":true,)" +
      R"("app":{"name":"kestrix","ver":")" + kKestrixVersion + "\"}}\n";
  EXPECT_EQ(formatJsonLine(received()), expected);
  EXPECT_EQ(formatFeedRecord(received(), FeedFormat::Json), expected);
}

TEST(JsonRecordFormat, EmptyAndUnknownFieldsAreLeftOut) {
  struct Case {
    const char* name;
    void (*change)(Message&);
    std::vector<std::string> absent;
  };
  const Case cases[] = {
      {"uplink without flight and msgno",
       [](Message& m) {
         m.mode = '2';
         m.blockid = 'A';
         m.flightid.clear();
         m.msgno.clear();
       },
       {"flight", "msgno"}},
      {"no text", [](Message& m) { m.text.clear(); }, {"text"}},
      {"network message of unknown channel, level and station",
       [](Message& m) {
         m.channel = -1;
         m.levelDb.reset();
         m.stationId.clear();
       },
       {"channel", "level", "station_id"}},
      {"not the last block", [](Message& m) { m.lastBlock = false; }, {"end"}},
      {"frequency unknown", [](Message& m) { m.freq = 0; }, {"freq"}},
      {"sbs record with empty character fields",
       [](Message& m) {
         m.mode = '\0';
         m.ack = '\0';
         m.blockid = '\0';
         m.label.clear();
         m.addr.clear();
       },
       {"mode", "ack", "block_id", "label", "tail"}},
  };
  const std::vector<std::string> all = {"timestamp", "station_id", "channel", "freq", "level",  "error",
                                        "mode",      "label",      "block_id", "ack", "tail",   "flight",
                                        "msgno",     "text",       "end",      "app"};
  for (const Case& c : cases) {
    Message m = received();
    c.change(m);
    const auto object = parsed(formatJsonLine(m));
    for (const std::string& key : all) {
      const bool shouldBeAbsent = std::find(c.absent.begin(), c.absent.end(), key) != c.absent.end();
      EXPECT_EQ(object.contains(key), !shouldBeAbsent) << c.name << ": " << key;
    }
  }
}

TEST(JsonRecordFormat, AcknowledgementIsTheCharacterOrFalse) {
  Message m = received();
  m.ack = Message::kNak;
  EXPECT_EQ(parsed(formatJsonLine(m))["ack"], false);
  m.ack = 'C';
  EXPECT_EQ(parsed(formatJsonLine(m))["ack"], "C");
  m.ack = '3';
  EXPECT_EQ(parsed(formatJsonLine(m))["ack"], "3");
}

TEST(JsonRecordFormat, TextIsEscapedAndStaysOnOneLine) {
  Message m = received();
  m.text = "QUOTE \" BACKSLASH \\ TAB\t LF\n CR\r DEL\x7f CTRL\x01 BYTE\xb0";
  const std::string line = formatJsonLine(m);
  EXPECT_NE(line.find(R"(QUOTE \" BACKSLASH \\ TAB\t LF\n CR\r DEL)"), std::string::npos) << line;
  EXPECT_NE(line.find(R"(CTRL\u0001)"), std::string::npos) << line;
  // A byte that is not UTF-8 cannot go into JSON text: it becomes U+FFFD.
  EXPECT_EQ(parsed(line)["text"], "QUOTE \" BACKSLASH \\ TAB\t LF\n CR\r DEL\x7f CTRL\x01 BYTE\xef\xbf\xbd");
}

TEST(JsonRecordFormat, TimestampAndFrequencyAreDecimalNumbersWhateverTheLocale) {
  const CommaDecimalLocale comma;
  Message m = received();
  m.freq = 131825000;
  m.levelDb = -12.34f;
  const auto object = parsed(formatJsonLine(m));
  EXPECT_DOUBLE_EQ(object["timestamp"].get<double>(), 1551963909.0429);
  EXPECT_DOUBLE_EQ(object["freq"].get<double>(), 131.825);
  EXPECT_DOUBLE_EQ(object["level"].get<double>(), -12.3);
  EXPECT_EQ(object["error"], 1);
}
