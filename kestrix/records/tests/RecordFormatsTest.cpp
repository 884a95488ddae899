/*
 * Tests the text record writers: the comma-separated SBS and KX2 lines, the fixed-column PP line,
 * and ESBS lines with aircraft columns. It also tests the formatFeedRecord dispatcher and the tag
 * lookups. Most cases start from sampleMessage and compare whole lines byte for byte, which pins
 * column order, padding, line ends and the frequency format.
 */
#include "RecordFormats.h"

#include <gtest/gtest.h>

#include "AircraftInfoCache.h"
#include "RecordTestSupport.h"

using namespace std::string_literals;

TEST(RecordFormats, SbsKx2AndPpOfOneMessageByteForByte) {
  const Message m = sampleMessage();
  // SBS writes the text's CR LF as two spaces and ends the line in CR LF.
  EXPECT_EQ(formatSbsLine(m), "2019-Mar-07,13:05:09,131.550,2,N123AB,\x15,H1,5,M01A,AB1234,A,B  C\r\n");
  // KX2 keeps the inner CR LF and adds two NUL bytes after the final CR LF. The s suffix makes the
  // literal keep them.
  EXPECT_EQ(formatKx2Line(m), "2019-Mar-07,13:05:09,131.550,2,N123AB,\x15,H1,5,M01A,AB1234,A,B\r\nC\r\n\0\0"s);
  // PP has no line end. Here the NAK ack is written as '!'.
  EXPECT_EQ(formatPpLine(m), "AC2 .N123AB ! H1 5 M01A AB1234 A,B  C");
}

// The padding widths are 7 for addr, 2 for label, 4 for msgno and 6 for flightid. For example,
// "N123" becomes "...N123" and "" becomes "....". Longer values are written whole.
TEST(RecordFormats, PpPadsOnTheLeftWithDotsAndNeverCuts) {
  struct Case {
    std::string addr, label, msgno, flightid;
    char ack;
    std::string expected;
  };
  const Case cases[] = {
      {"N123", "5", "", "BA1", Message::kNak, "AC2 ...N123 ! .5 5 .... ...BA1 T"},
      {"TOOLONGREG", "H1", "M12345", "FLIGHT99", '3', "AC2 TOOLONGREG 3 H1 5 M12345 FLIGHT99 T"},
      {"", "", "M1", "", 'A', "AC2 ....... A .. 5 ..M1 ...... T"},
  };
  for (const auto& c : cases) {
    Message m = sampleMessage();
    m.addr = c.addr;
    m.label = c.label;
    m.msgno = c.msgno;
    m.flightid = c.flightid;
    m.ack = c.ack;
    m.text = "T";
    EXPECT_EQ(formatPpLine(m), c.expected) << c.addr;
  }
}

TEST(RecordFormats, FrequencyIsWrittenInMegahertzWithThreeDecimals) {
  Message m = sampleMessage();
  m.text.clear();
  const std::pair<int32_t, std::string> cases[] = {
      {131824999, "131.825"}, {131550000, "131.550"}, {0, "0.000"}, {-1, "4294.967"}, {1000, "0.001"}};
  for (const auto& [hz, text] : cases) {
    m.freq = hz;
    EXPECT_EQ(formatSbsLine(m), "2019-Mar-07,13:05:09," + text + ",2,N123AB,\x15,H1,5,M01A,AB1234,\r\n") << hz;
  }
}

TEST(RecordFormats, EsbsColumnsInTheirOrderWithVrsData) {
  Message m = sampleMessage();
  EsbsAircraftColumns a;
  a.icao_flightid = "ICAO1";
  a.modes = "ABC123";
  a.country = "US";
  a.vendor = "Boeing";
  a.ftype = "FTYPE";
  a.stype = "STYPE";
  a.cn = "CN";
  a.ybuilt = "1999";
  a.carrier_descr = "Carrier";
  a.route = "KJFK-EGLL";
  // After flightid come icao_flightid, squawk, modes, country, vendor, the two type columns, cn,
  // ybuilt, carrier_descr and route, then six position columns and the text. Without VRS data, the
  // squawk and position columns are empty.
  EXPECT_EQ(formatEsbsLine(m, a),
            "2019-Mar-07,13:05:09,131.550,2,N123AB,\x15,H1,5,M01A,AB1234,ICAO1,,ABC123,US,Boeing,FTYPE,STYPE,CN,1999,"
            "Carrier,KJFK-EGLL,,,,,,,A,B\r\nC\r\n");

  m.vrs = std::make_shared<VrsAircraft>();
  m.vrs->attributes = {{"Sqk", "7000"}, {"Lat", "51.5"}, {"Long", "-0.4"}, {"Trak", "270"},
                       {"Alt", "3000"}, {"Spd", "180"},  {"Vsi", "-500"}};
  // Sqk fills the squawk column. Lat, Long, Trak, Alt, Spd and Vsi fill the six columns before the
  // text.
  EXPECT_EQ(formatEsbsLine(m, a),
            "2019-Mar-07,13:05:09,131.550,2,N123AB,\x15,H1,5,M01A,AB1234,ICAO1,7000,ABC123,US,Boeing,FTYPE,STYPE,CN,"
            "1999,Carrier,KJFK-EGLL,51.5,-0.4,270,3000,180,-500,A,B\r\nC\r\n");
}

TEST(RecordFormats, EsbsWithoutCacheTakesTheAircraftColumnsFromVrsData) {
  Message m = sampleMessage();
  m.text = "X";
  EXPECT_EQ(formatEsbsLine(m, static_cast<const AircraftInfoCache*>(nullptr)),
            "2019-Mar-07,13:05:09,131.550,2,N123AB,\x15,H1,5,M01A,AB1234,,,,,,,,,,,,,,,,,,X\r\n");
  m.vrs = std::make_shared<VrsAircraft>();
  m.vrs->attributes = {{"Call", "BAW12"}, {"Icao", "40621D"}, {"Cou", "UK"}, {"Man", "Airbus"},
                       {"Mdl", "A319"},   {"Type", "A319"},   {"Year", "2001"}, {"Sqk", "1234"}};
  // With no cache, VRS attributes fill the aircraft columns: Call, Sqk, Icao, Cou, Man, Mdl, Type
  // and Year. cn has no source here and stays empty.
  EXPECT_EQ(formatEsbsLine(m, static_cast<const AircraftInfoCache*>(nullptr)),
            "2019-Mar-07,13:05:09,131.550,2,N123AB,\x15,H1,5,M01A,AB1234,BAW12,1234,40621D,UK,Airbus,A319,A319,,2001,,,"
            ",,,,,,X\r\n");
}

TEST(RecordFormats, FeedRecordChoosesTheWriterByFormat) {
  const Message m = sampleMessage();
  EXPECT_EQ(formatFeedRecord(m, FeedFormat::Sbs), formatSbsLine(m));
  EXPECT_EQ(formatFeedRecord(m, FeedFormat::Kx2), formatKx2Line(m));
  EXPECT_EQ(formatFeedRecord(m, FeedFormat::Pp), formatPpLine(m));
  // ESBS goes through the dispatcher as a KX2 line, since it has no aircraft columns to give.
  EXPECT_EQ(formatFeedRecord(m, FeedFormat::Esbs), formatKx2Line(m));
}

TEST(RecordFormats, TagsAreExactAndCaseSensitive) {
  EXPECT_EQ(feedFormatFromTag("sbs"), FeedFormat::Sbs);
  EXPECT_EQ(feedFormatFromTag("kx2"), FeedFormat::Kx2);
  EXPECT_EQ(feedFormatFromTag("pp"), FeedFormat::Pp);
  EXPECT_EQ(feedFormatFromTag("esbs"), FeedFormat::Esbs);
  for (const char* bad : {"SBS", "", "sbs ", "kx", "esbs2"}) EXPECT_FALSE(feedFormatFromTag(bad)) << bad;
  // ESBS shows an empty display tag, and PP shows as upper case.
  EXPECT_STREQ(feedFormatDisplayTag(FeedFormat::Esbs), "");
  EXPECT_STREQ(feedFormatDisplayTag(FeedFormat::Pp), "PP");
}

TEST(RecordFormats, NumbersIgnoreTheProcessLocale) {
  const CommaDecimalLocale comma;
  Message m = sampleMessage();
  m.freq = 1131550000;
  // 1131550000 Hz must be written as 1131.550, with no grouping separator and a point for the
  // decimal.
  EXPECT_EQ(formatSbsLine(m).substr(0, 33), "2019-Mar-07,13:05:09,1131.550,2,N");
}

TEST(RecordFormats, EsbsTakesTheCacheRecordAndVrsOnlyFillsItsGaps) {
  Message m = sampleMessage();
  m.text = "X";
  Message lookup = m;
  lookup.flightid = "BA0012";
  AircraftInfoCache cache;
  cache.enrich(lookup);  // flightid BA0012, icao_flightid BAW12, carrier codes
  m.vrs = std::make_shared<VrsAircraft>();
  m.vrs->attributes = {{"Call", "VRSCALL"}, {"Icao", "40621D"}, {"Sqk", "1234"}};
  // The cache's BAW12 wins over VRSCALL. Sqk and Icao only fill columns the cache record leaves
  // empty.
  EXPECT_EQ(formatEsbsLine(m, &cache),
            "2019-Mar-07,13:05:09,131.550,2,N123AB,\x15,H1,5,M01A,AB1234,BAW12,1234,40621D,,,,,,,,,,,,,,,X\r\n");
  AircraftInfo kept;
  ASSERT_TRUE(cache.getInfo("N123AB", kept));
  EXPECT_FALSE(kept.modes.has_value());  // the cache's own record is not changed
}
