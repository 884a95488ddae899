/*
 * Tests for the Message record and for VrsAircraft. They cover default construction, the split of
 * one receive time into date and time of day, text-archive round trips with and without VRS data,
 * the exact archive layout, copying, the derived text getters and timeText(). sampleMessage()
 * builds a message whose fields are all set away from their defaults. expectSameFields() compares
 * two messages field by field, including the VRS attribute maps but not the VRS pointers, so tests
 * check pointer identity on their own.
 */
#include "Message.h"
#include "TestMessages.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <gtest/gtest.h>

using boost::gregorian::date;
using boost::posix_time::microsec_clock;
using boost::posix_time::ptime;
using boost::posix_time::time_duration;

namespace {

// Starts from downlink() and sets the remaining fields to values other than their defaults, so a
// field that an archive or a copy loses shows up as a mismatch. The text keeps CR LF pairs and
// trailing spaces, so the round-trip tests also check that whitespace survives.
Message sampleMessage() {
  Message m = downlink(ptime(date(2019, 3, 7), time_duration(13, 5, 9) + boost::posix_time::microseconds(42123)),
                       "G-EUPJ", "line one\r\nline two with spaces  \r\n");
  m.id = 17;
  m.timestamp = 1551963909;
  m.textDelimiter = Message::kStx;
  m.flightid = "BA012A";
  m.msgno = "M01A";
  m.source = 1;
  m.sourceId = "north";
  m.station_family = 1;
  m.direction = 1;
  m.ack_direction = 0;
  return m;
}

void expectSameFields(const Message& a, const Message& b) {
  EXPECT_EQ(a.id, b.id);
  EXPECT_EQ(a.timestamp, b.timestamp);
  EXPECT_EQ(a.mode, b.mode);
  EXPECT_EQ(a.addr, b.addr);
  EXPECT_EQ(a.ack, b.ack);
  EXPECT_EQ(a.label, b.label);
  EXPECT_EQ(a.blockid, b.blockid);
  EXPECT_EQ(a.textDelimiter, b.textDelimiter);
  EXPECT_EQ(a.flightid, b.flightid);
  EXPECT_EQ(a.msgno, b.msgno);
  EXPECT_EQ(a.text, b.text);
  EXPECT_EQ(a.freq, b.freq);
  EXPECT_EQ(a.timeOfDay, b.timeOfDay);
  EXPECT_EQ(a.date, b.date);
  ASSERT_EQ(static_cast<bool>(a.vrs), static_cast<bool>(b.vrs));
  if (a.vrs) {
    EXPECT_EQ(a.vrs->attributes, b.vrs->attributes);
  }
  EXPECT_EQ(a.source, b.source);
  EXPECT_EQ(a.sourceId, b.sourceId);
  EXPECT_EQ(a.station_family, b.station_family);
  EXPECT_EQ(a.direction, b.direction);
  EXPECT_EQ(a.ack_direction, b.ack_direction);
}

}  // namespace

// A default-constructed Message has zero numbers, empty strings and no VRS data, and its receive
// time comes from the UTC clock during construction.
TEST(Message, FreshRecordIsEmptyAndStampedWithCurrentUtc) {
  const ptime before = microsec_clock::universal_time();
  const Message m;
  const ptime after = microsec_clock::universal_time();

  EXPECT_EQ(m.id, 0);
  EXPECT_EQ(m.timestamp, 0);
  EXPECT_EQ(m.mode, 0);
  EXPECT_EQ(m.ack, 0);
  EXPECT_EQ(m.blockid, 0);
  EXPECT_EQ(m.textDelimiter, 0);
  EXPECT_TRUE(m.addr.empty());
  EXPECT_TRUE(m.label.empty());
  EXPECT_TRUE(m.flightid.empty());
  EXPECT_TRUE(m.msgno.empty());
  EXPECT_TRUE(m.text.empty());
  EXPECT_TRUE(m.sourceId.empty());
  EXPECT_EQ(m.freq, 0);
  EXPECT_EQ(m.source, 0);
  EXPECT_EQ(m.station_family, 0);
  EXPECT_EQ(m.direction, 0);
  EXPECT_EQ(m.ack_direction, 0);
  EXPECT_FALSE(m.vrs);
  // Date and time of day are one clock reading: their sum lies between the
  // readings around the construction, even across midnight.
  EXPECT_LE(before, m.receivedAt());
  EXPECT_GE(after, m.receivedAt());
}

// 23:59:59.999999 stays on 7 March. One microsecond later, both the date and the time of day roll
// over together to 8 March 00:00:00, because the constructor splits the single ptime it is given.
TEST(Message, DateAndTimeOfDayComeFromOneReadingAtMidnight) {
  const ptime lastMicrosecond(date(2019, 3, 7), time_duration(23, 59, 59) + boost::posix_time::microseconds(999999));
  const Message late(lastMicrosecond);
  EXPECT_EQ(late.date, date(2019, 3, 7));
  EXPECT_EQ(late.timeOfDay, lastMicrosecond.time_of_day());

  const Message early(lastMicrosecond + boost::posix_time::microseconds(1));
  EXPECT_EQ(early.date, date(2019, 3, 8));
  EXPECT_EQ(early.timeOfDay, time_duration(0, 0, 0));
}

// Loading builds a new VrsAircraft with equal attributes instead of reusing the saved object, so
// the pointers differ while the maps match.
TEST(Message, ArchiveRoundTripKeepsEveryFieldIncludingVrs) {
  Message m = sampleMessage();
  m.vrs = std::make_shared<VrsAircraft>();
  m.vrs->attributes["Reg"] = "G-EUPJ";
  m.vrs->attributes["Icao"] = "400A0B";
  m.vrs->attributes["Call"] = "BAW12A";

  const Message back = loadMessageArchive(saveMessageArchive(m));
  expectSameFields(m, back);
  ASSERT_TRUE(back.vrs);
  EXPECT_NE(back.vrs.get(), m.vrs.get());
}

// A null vrs is archived as absent and loads back as null.
TEST(Message, ArchiveRoundTripWithoutVrs) {
  Message m = sampleMessage();
  m.mode = static_cast<char>(0xE5);  // chars above 0x7F survive as small integers
  const Message back = loadMessageArchive(saveMessageArchive(m));
  expectSameFields(m, back);
  EXPECT_FALSE(back.vrs);
}

TEST(Message, ArchiveIsVersionZeroWithFieldsInStoredOrder) {
  Message m = downlink(ptime(date(2019, 3, 7), time_duration(13, 5, 9)), "N123", "HI");
  m.id = 3;
  m.timestamp = 1551963909;
  m.textDelimiter = Message::kStx;
  const std::string archive = saveMessageArchive(m);
  // Header, then Message (class info: tracking 0, version 0), its fields as
  // the text archive writes them; chars as small integers.
  const std::string fields = " 0 0 3 1551963909 50 4 N123 21 2 H1 53 2 0  0  2 HI 131550000";
  EXPECT_NE(archive.find(fields), std::string::npos) << archive;
  // rfind at position 0 checks that the archive starts with this header rather than merely
  // containing it.
  EXPECT_EQ(archive.rfind("22 serialization::archive ", 0), 0u) << archive;
}

// Copy construction and assignment both share the same VrsAircraft object, unlike the archive
// round trip, which makes a new one.
TEST(Message, CopySharesVrs) {
  Message m = sampleMessage();
  m.vrs = std::make_shared<VrsAircraft>();
  m.vrs->attributes["Reg"] = "G-EUPJ";

  const Message copied(m);
  EXPECT_EQ(copied.vrs.get(), m.vrs.get());
  Message assigned;
  assigned = m;
  EXPECT_EQ(assigned.vrs.get(), m.vrs.get());
  expectSameFields(m, assigned);
}

// The defaults give SITA, G2A and AIR. station_family 2, direction 1, ack_direction 1 and source 1
// give ARINC, A2G, A2G and NET. acknowledged() is false for kNak and true for '!'.
TEST(Message, DerivedTexts) {
  Message m;
  EXPECT_STREQ(m.stationFamilyText(), "SITA");
  EXPECT_STREQ(m.directionText(), "G2A");
  EXPECT_STREQ(m.sourceText(), "AIR");
  m.station_family = 2;
  m.direction = 1;
  m.ack_direction = 1;
  m.source = 1;
  EXPECT_STREQ(m.stationFamilyText(), "ARINC");
  EXPECT_STREQ(m.directionText(), "A2G");
  EXPECT_STREQ(m.ackDirectionText(), "A2G");
  EXPECT_STREQ(m.sourceText(), "NET");
  m.ack = Message::kNak;
  EXPECT_FALSE(m.acknowledged());
  m.ack = '!';
  EXPECT_TRUE(m.acknowledged());
}

// 42999 microseconds print as .042, so the fraction is truncated, not rounded. Special dates print
// Boost's names for them while the time of day keeps its usual form.
TEST(Message, TimeTextTruncatesToMilliseconds) {
  const Message m(ptime(date(2019, 3, 7), time_duration(13, 5, 9) + boost::posix_time::microseconds(42999)));
  EXPECT_EQ(m.timeText(), "2019-Mar-07 13:05:09.042");
  const Message midnight(ptime(date(2020, 1, 1), time_duration(0, 0, 0)));
  EXPECT_EQ(midnight.timeText(), "2020-Jan-01 00:00:00.000");
  Message special;
  special.date = boost::gregorian::date(boost::gregorian::not_a_date_time);
  special.timeOfDay = time_duration(1, 2, 3);
  EXPECT_EQ(special.timeText(), "not-a-date-time 01:02:03.000");
  special.date = boost::gregorian::date(boost::gregorian::pos_infin);
  EXPECT_EQ(special.timeText(), "+infinity 01:02:03.000");
}

// attribute() returns an empty string for a name that is not in the map, without adding it.
TEST(VrsAircraft, AttributeOfMissingNameIsEmpty) {
  VrsAircraft a;
  a.attributes["Icao"] = "400A0B";
  EXPECT_EQ(a.attribute("Icao"), "400A0B");
  EXPECT_EQ(a.attribute("Call"), "");
}
