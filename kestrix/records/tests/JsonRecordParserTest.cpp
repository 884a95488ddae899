/*
 * Tests parseJsonRecord, which reads one JSON record line into a Message and returns whether it
 * took the record, with a reason text when it did not. The parse helper starts every message at a
 * fixed 2020-01-02 receive time, so a test can tell whether a timestamp key changed it. Cases
 * cover a round trip through formatJsonLine, defaults for missing keys, keys from other tools that
 * are skipped, control characters in text, and a table of refused records with their exact
 * reasons.
 */
#include "JsonRecordParser.h"

#include <gtest/gtest.h>

#include "JsonRecordFormat.h"
#include "RecordTestSupport.h"

namespace {

struct Parsed {
  bool accepted;
  Message message;
  std::string reason;
};

// The default source is shaped like a server input name. Tests that check sourceId pass their own.
Parsed parse(const std::string& record, const std::string& source = "inServer(JSON:1) 127.0.0.1:5") {
  Parsed p{false, Message(boost::posix_time::ptime(boost::gregorian::date(2020, 1, 2))), ""};
  p.accepted = parseJsonRecord(record, source, p.message, p.reason);
  return p;
}

}  // namespace

TEST(JsonRecordParser, EveryFieldReadsBackFromTheWriter) {
  Message original = sampleMessage();
  original.stationId = "KX-A";
  original.channel = 1;
  original.levelDb = -17.5f;
  original.correctedBits = 2;
  original.lastBlock = true;
  original.text = "TWO\r\nLINES, \"QUOTED\"";
  // The record goes through the writer first, so any field the writer and reader treat differently
  // shows up here.
  const Parsed p = parse(formatJsonLine(original), "feed-7");
  ASSERT_TRUE(p.accepted) << p.reason;
  const Message& m = p.message;
  EXPECT_EQ(m.receivedAt(), original.receivedAt());  // the sender's receive time, to the microsecond
  EXPECT_EQ(m.stationId, "KX-A");
  EXPECT_EQ(m.channel, 1);
  EXPECT_EQ(m.freq, 131550000);  // rounded to the Hz, not truncated
  ASSERT_TRUE(m.levelDb.has_value());
  EXPECT_FLOAT_EQ(*m.levelDb, -17.5f);
  EXPECT_EQ(m.correctedBits, 2);
  EXPECT_EQ(m.mode, '2');
  EXPECT_EQ(m.label, "H1");
  EXPECT_EQ(m.blockid, '5');
  EXPECT_EQ(m.ack, Message::kNak);
  EXPECT_EQ(m.addr, "N123AB");
  EXPECT_EQ(m.flightid, "AB1234");
  EXPECT_EQ(m.msgno, "M01A");
  EXPECT_EQ(m.text, original.text);
  EXPECT_TRUE(m.lastBlock);
  // Source 1 is the value that MessageJson writes as NET, and sourceId is the source string passed
  // in.
  EXPECT_EQ(m.source, 1);
  EXPECT_EQ(m.sourceId, "feed-7");
  EXPECT_EQ(m.station_family, 0 + 1);  // mode '2' is not a letter: ARINC
  EXPECT_EQ(m.direction, 1);           // block id is a digit: air to ground
}

TEST(JsonRecordParser, AbsentFieldsKeepTheirDefaultsAndOtherToolsKeysAreIgnored) {
  // The record ends in CR LF and carries nested values under keys the reader does not know. Both
  // must be accepted.
  const Parsed p = parse(
      R"({"mode":"X","label":"_d","ack":"A","block_id":"B","libacars":{"x":[1,{"y":2}]},"assstat":"skipped"})"
      "\r\n");
  ASSERT_TRUE(p.accepted) << p.reason;
  EXPECT_EQ(p.message.date, boost::gregorian::date(2020, 1, 2));  // no timestamp: the record's own time
  EXPECT_EQ(p.message.channel, -1);
  EXPECT_FALSE(p.message.levelDb.has_value());
  EXPECT_EQ(p.message.stationId, "");
  EXPECT_EQ(p.message.freq, 0);
  // A letter ack is kept as is and sets ack_direction to 1.
  EXPECT_EQ(p.message.ack, 'A');
  EXPECT_EQ(p.message.ack_direction, 1);  // acknowledges a downlink
  EXPECT_EQ(p.message.direction, 1);      // upper-case mode letter
  EXPECT_FALSE(p.message.lastBlock);
}

TEST(JsonRecordParser, ControlCharactersOfTheTextBecomeQuestionMarks) {
  // The JSON escapes decode to NUL and BEL, which become '?'. The CR LF is kept.
  const Parsed p = parse(R"({"mode":"2","text":"A\u0000B\u0007C\r\nD"})");
  ASSERT_TRUE(p.accepted) << p.reason;
  EXPECT_EQ(p.message.text, "A?B?C\r\nD");
}

TEST(JsonRecordParser, BadRecordsAreRefusedWithTheReason) {
  struct Case {
    std::string record;
    std::string reason;
  };
  // Byte positions are 1-based. In the truncated record the 11 bytes run out, so the error is at
  // byte 12. In the SBS line, "2019" reads as a number and the '-' that follows starts a bad one
  // ending at the 'M' in byte 6.
  const Case cases[] = {
      {"", "empty record"},
      {"\r\n", "empty record"},
      {"{\"mode\":\"2\"", "not valid JSON at byte 12"},
      {"2019-Mar-07,13:05:09,131.550,2,N1,\x15,H1,5,M01A,AB1234,SBS\r\n", "not valid JSON at byte 6"},
      {"{\"mode\":\"2\"} {}", "not valid JSON at byte 14"},
      {"[{\"mode\":\"2\"}]", "not a JSON object"},
      {"\"mode\"", "not a JSON object"},
      {std::string(20, '[') + std::string(20, ']'), "JSON nested too deeply"},
      {R"({"label":"H1"})", "field \"mode\" is missing"},
      {R"({"mode":"22"})", "field \"mode\" is not a one-character string"},
      {R"({"mode":2})", "field \"mode\" is not a one-character string"},
      {R"({"mode":"2","freq":"131.55"})", "field \"freq\" is not a number"},
      {R"({"mode":"2","freq":-1})", "field \"freq\" is out of range"},
      {R"({"mode":"2","freq":5000})", "field \"freq\" is out of range"},
      {R"({"mode":"2","timestamp":-5})", "field \"timestamp\" is out of range"},
      {R"({"mode":"2","timestamp":1e300})", "field \"timestamp\" is out of range"},
      {R"({"mode":"2","timestamp":1e400})", "a number too large for a double"},
      {R"({"mode":"2","x":[-1e551963909.5]})", "a number too large for a double"},
      {R"({"mode":"2","level":"strong"})", "field \"level\" is not a number"},
      {R"({"mode":"2","channel":1.5})", "field \"channel\" is not a whole number"},
      {R"({"mode":"2","channel":-1})", "field \"channel\" is out of range"},
      {R"({"mode":"2","error":99999999999})", "field \"error\" is out of range"},
      {R"({"mode":"2","error":18446744073709551615})", "field \"error\" is out of range"},
      {R"({"mode":"2","label":"H12"})", "field \"label\" is too long"},
      {R"({"mode":"2","tail":7})", "field \"tail\" is not a string"},
      {R"({"mode":"2","text":null})", "field \"text\" is not a string"},
      {R"({"mode":"2","ack":true})", "field \"ack\" is neither a one-character string nor false"},
      {R"({"mode":"2","end":1})", "field \"end\" is not true or false"},
      {"{\"mode\":\"2\",\"text\":\"\xff\"}", "not valid JSON at byte 21"},
  };
  for (const Case& c : cases) {
    const Parsed p = parse(c.record);
    EXPECT_FALSE(p.accepted) << c.record;
    EXPECT_EQ(p.reason, c.reason) << c.record;
  }
}
