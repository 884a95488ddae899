/*
 * Tests parseRecord, which reads a comma-separated SBS or KX2 record into a Message, returns
 * whether it took the record, and writes complaints to a stream. Records come from the format
 * writers or are built by hand. The parse helper fixes the receive date to 2020-01-02, so a test
 * can see that the date and clock written in the record are not used. Cases cover round trips, the
 * field count, the frequency grammar, control characters, and the rules for station family and
 * direction.
 */
#include "RecordParser.h"

#include <gtest/gtest.h>

#include <sstream>

#include "RecordFormats.h"
#include "RecordTestSupport.h"

using namespace std::string_literals;

namespace {

struct Parsed {
  bool accepted;
  Message message;
  std::string errors;
};

Parsed parse(const std::string& record, const std::string& source = "inServer(SBS:1) 127.0.0.1:5") {
  Parsed p{false, Message(boost::posix_time::ptime(boost::gregorian::date(2020, 1, 2))), ""};
  std::ostringstream errors;
  p.accepted = parseRecord(record, source, p.message, errors);
  p.errors = errors.str();
  return p;
}

}  // namespace

TEST(RecordParser, SbsAndKx2RecordsReadBackIntoTheMessage) {
  const Message original = sampleMessage();
  const Parsed sbs = parse(formatSbsLine(original));
  ASSERT_TRUE(sbs.accepted);
  // The split text fields are joined back with commas. The CR LF had already become two spaces
  // when written.
  EXPECT_EQ(sbs.message.text, "A,B  C");  // the comma survives the join
  const Parsed kx2 = parse(formatKx2Line(original), "feed-7");
  ASSERT_TRUE(kx2.accepted);
  EXPECT_EQ(kx2.message.text, "A,B\r\nC");  // inner CR LF kept
  const Message& m = kx2.message;
  EXPECT_EQ(m.freq, 131550000);
  EXPECT_EQ(m.mode, '2');
  EXPECT_EQ(m.addr, "N123AB");
  EXPECT_EQ(m.ack, Message::kNak);
  EXPECT_EQ(m.label, "H1");
  EXPECT_EQ(m.blockid, '5');
  EXPECT_EQ(m.msgno, "M01A");
  EXPECT_EQ(m.flightid, "AB1234");
  EXPECT_EQ(m.source, 1);
  EXPECT_EQ(m.sourceId, "feed-7");
  EXPECT_EQ(m.textDelimiter, 0);
  // The receive time is the record's own, not the date and clock written in it.
  EXPECT_EQ(m.date, boost::gregorian::date(2020, 1, 2));
  EXPECT_EQ(kx2.errors, "");
}

TEST(RecordParser, TrailingLineBreaksOfTheTextAreLost) {
  Message original = sampleMessage();
  original.text = "LAST LINE\r\n";
  // The trailing CR LF of the text cannot be told apart from the record end, so it is removed with
  // it.
  EXPECT_EQ(parse(formatKx2Line(original)).message.text, "LAST LINE");
}

TEST(RecordParser, FieldCount) {
  // Ten fields are enough, and the text field is optional.
  const Parsed ten = parse("d,c,131.550,2,N1,\x15,H1,5,M01A,AB1234\r\n");
  EXPECT_TRUE(ten.accepted);
  EXPECT_EQ(ten.message.text, "");
  EXPECT_EQ(ten.errors, "");

  // Nine fields, an empty record, and a record of only NULs are each refused with the same
  // message.
  for (const std::string& nine : {"d,c,131.550,2,N1,\x15,H1,5,M01A\r\n"s, "\r\n"s, ""s, "\0\0"s}) {
    const Parsed p = parse(nine);
    EXPECT_FALSE(p.accepted);
    EXPECT_EQ(p.errors, "message rejected\n");
  }
  // Empty fields count as fields.
  const Parsed empties = parse(",,0,,,,,,,,");
  EXPECT_TRUE(empties.accepted);
  EXPECT_EQ(empties.message.mode, '\0');
  EXPECT_EQ(empties.message.text, "");
}

TEST(RecordParser, FrequencyField) {
  struct Case {
    std::string field;
    bool accepted;
    uint32_t hz;
  };
  const Case cases[] = {
      {"131.55", true, 131550000u},   {"131.825", true, 131824999u},  {"131", true, 131000000u},
      {"+131.5", true, 131500000u},   {"0", true, 0u},                {"-0", true, 0u},
      {"4294.967295", true, 4294967295u}, {"1.3155e2", true, 131550000u},
      {"abc", false, 0},  {"", false, 0},   {"131.5x", false, 0}, {" 131.5", false, 0}, {"131.5 ", false, 0},
      {"131,5", false, 0}, {"nan", false, 0}, {"inf", false, 0},  {"-inf", false, 0},   {"-1", false, 0},
      {"4294.967296", false, 0}, {"1e400", false, 0}, {"+-1", false, 0}, {"--1", false, 0}, {"0x10", false, 0},
  };
  for (const auto& c : cases) {
    // "131,5" splits into an extra field: the frequency is "131".
    const std::string record = "d,c," + c.field + ",2,N1,\x15,H1,5,M01A,AB1234,TEXT\r\n";
    const Parsed p = parse(record);
    if (c.field == "131,5") {
      EXPECT_TRUE(p.accepted);
      EXPECT_EQ(p.message.freq, 131000000);
      continue;
    }
    EXPECT_EQ(p.accepted, c.accepted) << c.field;
    EXPECT_EQ(p.errors, "") << c.field;  // a bad frequency is rejected silently
    if (c.accepted) {
      // The cast is needed because the top case does not fit a signed 32-bit field.
      EXPECT_EQ(static_cast<uint32_t>(p.message.freq), c.hz) << c.field;
    }
  }
}

TEST(RecordParser, ControlCharactersOfTheTextBecomeQuestionMarks) {
  // The "" split stops the hex escape from taking the 'b'. The final CR LF and two NULs are the
  // record end; the NUL inside the text is not.
  const Parsed p = parse("d,c,1,2,N1,\x15,H1,5,M1,F1,a\x01""b\x1f\tc\r\nd\0e\x7f\r\n\0\0"s);
  ASSERT_TRUE(p.accepted);
  // \x01, \x1f, the tab and the inner NUL each become '?'. The inner CR LF and DEL are kept.
  EXPECT_EQ(p.message.text, "a?b??c\r\nd?e\x7f");
}

TEST(RecordParser, StationFamilyAndDirections) {
  struct Case {
    std::string mode, ack, blockid;
    int family, direction, ackDirection;
  };
  // A mode that is not a letter gives family 1 and takes the direction from the block id (digit 1,
  // otherwise 0). A letter mode gives family 0 and direction 1 for upper case, 0 for lower case. A
  // digit ack gives ack_direction 0, NAK leaves it, and the other acks here give 1.
  const Case cases[] = {
      {"2", "\x15", "5", 1, 1, 99},  // digit mode: direction from the block id; NAK keeps ack_direction
      {"2", "A", "A", 1, 0, 1},      {"H", "1", "A", 0, 1, 0},  {"h", "!", "5", 0, 0, 1},
      {"", "", "", 1, 0, 1},         {"\xe9", "9", "5", 1, 1, 0},
  };
  for (const auto& c : cases) {
    Parsed p{false, Message(), ""};
    // 99 shows whether parseRecord left ack_direction untouched.
    p.message.ack_direction = 99;
    std::ostringstream errors;
    const std::string record = "d,c,1," + c.mode + ",N1," + c.ack + ",H1," + c.blockid + ",M1,F1,T\r\n";
    ASSERT_TRUE(parseRecord(record, "src", p.message, errors)) << record;
    EXPECT_EQ(p.message.station_family, c.family) << record;
    EXPECT_EQ(p.message.direction, c.direction) << record;
    EXPECT_EQ(p.message.ack_direction, c.ackDirection) << record;
  }
}

TEST(RecordParser, NumbersIgnoreTheProcessLocale) {
  const CommaDecimalLocale comma;
  const Parsed p = parse("d,c,131.825,2,N1,\x15,H1,5,M1,F1,T\r\n");
  ASSERT_TRUE(p.accepted);
  // The value is cut to 131824999 exactly as without the locale, so the decimal point is still
  // read.
  EXPECT_EQ(p.message.freq, 131824999);
}
