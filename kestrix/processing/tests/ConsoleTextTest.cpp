/*
 * Checks formatConsoleText and formatTimeString against exact expected text or fragments of it.
 * The fixture builds one downlink from G-EUPJ and loads four dictionaries from CSV text, and each
 * test edits the message before formatting. With m.vrs unset, the dictionary layout is used. With
 * m.vrs set, the VRS layout is used and only the label dictionary matters.
 */
#include "ConsoleText.h"

#include <gtest/gtest.h>

#include <sstream>

#include "TestMessages.h"

using boost::gregorian::date;
using boost::posix_time::ptime;
using boost::posix_time::time_duration;

namespace {

// A rejected line fails the test, but the ASSERT returns only from fill, so the constructor still
// loads the rest.
template <class Dict>
void fill(Dict& dict, const std::string& text) {
  std::istringstream in(text);
  std::ostringstream errors;
  dict.loadStream(in, errors);
  ASSERT_EQ(errors.str(), "");
}

class ConsoleText : public ::testing::Test {
 protected:
  // The 42900 µs part pins truncation, since 13:05:09.0429 prints as .042 and not .043.
  ConsoleText()
      : m(downlink(ptime(date(2019, 3, 7), time_duration(13, 5, 9) + boost::posix_time::microseconds(42900)),
                   "G-EUPJ", "HELLO")) {
    m.id = 7;
    m.msgno = "M01A";
    m.flightid = "BA012A";
    fill(labels, "H1,Message to/from terminal\n");
    // The seventh field is the airline code: BAW is in the airlines list, XXX is not. The eighth
    // field, present only for G-EUPJ, is printed as remarks.
    fill(primary, "G-EUPJ,Airbus,A319,Airbus A319-131,1361,BA,BAW,leased\nN1,Boeing,B738,737-800,1,AA,XXX\n");
    // G-EUPJ is in both aircraft lists, so the primary-over-secondary choice can be tested. EI-DEA
    // and N2 are only in the secondary list, with EIN known and ZZZ unknown.
    fill(secondary, "G-EUPJ,EZY,Other,9\nEI-DEA,EIN,Airbus A320-214,2191\nN2,ZZZ,B737,3\n");
    fill(airlines, "BAW,British Airways\nEIN,Aer Lingus\n");
  }

  // formatWithout passes no dictionaries, so no label text, aircraft line or airline line can
  // appear.
  std::string format() const { return formatConsoleText(m, &primary, &secondary, &labels, &airlines); }
  std::string formatWithout() const { return formatConsoleText(m, nullptr, nullptr, nullptr, nullptr); }

  // Common ending: a heading, the text, a rule with the time in brackets, and a blank line.
  static std::string trailer(const std::string& text, const std::string& time) {
    return "\r\nMessage content:-\r\n" + text + "\r\n-------------------------------------------------------[" + time +
           "]\r\n\r\n";
  }

  Message m;
  AcarsLabelDict labels;
  AcarsAircraftPrimaryDict primary;
  AcarsAircraftSecondaryDict secondary;
  AcarsAirlinesDict airlines;
};

}  // namespace

// The REG line is pinned as ending in a bare LF and then CRLF.
TEST_F(ConsoleText, BasicLayoutWithPrimaryAircraftAndAirline) {
  m.ack = '!';
  m.ack_direction = 1;
  const std::string expected =
      "SOURCE: AIR\r\n"
      "RX_ID: 7, Freq: 131.550MHz\r\n"
      "Mode: 2 ACK, A2GLabel: H1 (Message to/from terminal) Block ID: 5, Msg No: M01A\r\n"
      "Flight ID: BA012A REG: G-EUPJ\n\r\n"
      "Vendor: Airbus, type: Airbus A319-131 (A319), cn: 1361, carrier: BA, remarks: leased\r\n"
      "Airlines: British Airways\r\n" +
      trailer("HELLO", "2019-Mar-07 13:05:09.042");
  EXPECT_EQ(format(), expected);
}

// An empty msgno or flightid removes its part of the line, leaving the REG line with a leading
// space, and a zero frequency prints as 0.000MHz.
TEST_F(ConsoleText, NakUplinkWithoutNumbersOrDictionaries) {
  m.msgno.clear();
  m.flightid.clear();
  m.label = "SQ";
  m.blockid = 'A';
  m.freq = 0;
  const std::string expected =
      "SOURCE: AIR\r\n"
      "RX_ID: 7, Freq: 0.000MHz\r\n"
      "Mode: 2 NACKLabel: SQ Block ID: A\r\n"
      " REG: G-EUPJ\n\r\n" +
      trailer("HELLO", "2019-Mar-07 13:05:09.042");
  EXPECT_EQ(formatWithout(), expected);
}

// An ack of '1' with direction 0 still prints ACK, now with G2A. The label _d is not in the
// dictionary, so it gets no description.
TEST_F(ConsoleText, AckG2aAndUnknownLabel) {
  m.ack = '1';
  m.ack_direction = 0;
  m.label = "_d";
  const std::string text = format();
  EXPECT_NE(text.find("Mode: 2 ACK, G2ALabel: _d Block ID: 5, Msg No: M01A\r\n"), std::string::npos) << text;
}

TEST_F(ConsoleText, NetworkSourceLine) {
  m.source = 1;
  m.sourceId = "north";
  EXPECT_EQ(format().rfind("SOURCE: NET NETID: north\r\nRX_ID: 7", 0), 0u);
}

// Remarks print empty when the row has none. With carrier XXX unknown there is no Airlines line,
// and no secondary Type line either.
TEST_F(ConsoleText, PrimaryWithUnknownCarrierHasNoAirlinesLine) {
  m.addr = "N1";
  const std::string text = format();
  EXPECT_NE(text.find(" REG: N1\n\r\nVendor: Boeing, type: 737-800 (B738), cn: 1, carrier: AA, remarks: \r\n\r\nMessage"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("Airlines:"), std::string::npos);
  EXPECT_EQ(text.find("Type:"), std::string::npos);
}

TEST_F(ConsoleText, SecondaryOnlyWithAirline) {
  m.addr = "EI-DEA";
  const std::string text = format();
  EXPECT_NE(text.find(" REG: EI-DEA\n\r\nType: Airbus A320-214, carrier: EIN, cn: 2191\r\nAirlines: Aer Lingus\r\n\r\n"),
            std::string::npos)
      << text;
}

// An unknown carrier code (ZZZ) drops the Airlines line in the secondary form too.
TEST_F(ConsoleText, SecondaryOnlyWithUnknownCarrier) {
  m.addr = "N2";
  const std::string text = format();
  EXPECT_NE(text.find(" REG: N2\n\r\nType: B737, carrier: ZZZ, cn: 3\r\n\r\nMessage content:-"), std::string::npos)
      << text;
  EXPECT_EQ(text.find("Airlines:"), std::string::npos);
}

TEST_F(ConsoleText, PrimaryWinsOverSecondary) {
  const std::string text = format();
  EXPECT_NE(text.find("Vendor: Airbus"), std::string::npos);
  EXPECT_EQ(text.find("Type: Other"), std::string::npos);
}

TEST_F(ConsoleText, SecondaryUsedWhenPrimaryDictionaryAbsent) {
  const std::string text = formatConsoleText(m, nullptr, &secondary, &labels, &airlines);
  EXPECT_NE(text.find(" REG: G-EUPJ\n\r\nType: Other, carrier: EZY, cn: 9\r\n\r\n"), std::string::npos) << text;
}

// The body is copied unchanged, with a bare LF kept as it is.
TEST_F(ConsoleText, TextWithLineBreaksIsKept) {
  m.text = "LINE1\r\nLINE2\nLINE3";
  const std::string text = formatWithout();
  EXPECT_NE(text.find("\r\nMessage content:-\r\nLINE1\r\nLINE2\nLINE3\r\n-----"), std::string::npos);
}

// Mode and block id are followed by their character codes: '2' is 50 and '5' is 53. The degree
// sign is written as UTF-8 bytes.
TEST_F(ConsoleText, VrsLayoutWithAllItems) {
  m.ack = '!';
  auto vrs = std::make_shared<VrsAircraft>();
  vrs->attributes = {{"Icao", "400A0B"}, {"Call", "BAW12A"}, {"Sqk", "2341"},   {"Cou", "United Kingdom"},
                     {"Op", "British Airways"}, {"OpIcao", "BAW"}, {"Mdl", "Airbus A319 131"}, {"Type", "A319"},
                     {"From", "EGLL London Heathrow"}, {"To", "LFPG Paris"}, {"Lat", "51.47"}, {"Long", "-0.45"},
                     {"Trak", "90"}, {"Spd", "250"}, {"Vsi", "-640"}, {"Alt", "8000"}};
  m.vrs = vrs;
  const std::string expected =
      "SOURCE: AIR\r\n"
      "RX ID: 7, Freq: 131.550MHz\r\n"
      "Mode: 2 (50), Label: H1 (Message to/from terminal)\r\n"
      "Block ID: 5 (53), Msg No: M01A\r\n"
      "REG: G-EUPJ, Flight ID: BA012A\r\n"
      "ICAO: 400A0B  Callsign: BAW12A  SQK: 2341  \r\n"
      "CNTRY: United Kingdom  Operator: British Airways  (BAW)\r\n"
      "Model: Airbus A319 131  Type: A319\r\n"
      "From: EGLL London Heathrow\r\n"
      "To: LFPG Paris\r\n"
      "LAT: 51.47\xC2\xB0 LON: -0.45\xC2\xB0 TRK: 90\xC2\xB0 GS: 250 kts V/S: -640 ft/m \r\n"
      "ALT: 8000 ft\r\n" +
      trailer("HELLO", "2019-Mar-07 13:05:09.042");
  EXPECT_EQ(format(), expected);
}

// Rows whose items are all absent still print their CRLF, giving four empty lines.
TEST_F(ConsoleText, VrsLayoutWithOnlyIcao) {
  m.msgno.clear();
  m.flightid.clear();
  m.vrs = std::make_shared<VrsAircraft>();
  m.vrs->attributes["Icao"] = "400A0B";
  m.vrs->attributes["Call"] = "";  // an empty value counts as absent
  const std::string expected =
      "SOURCE: AIR\r\n"
      "RX ID: 7, Freq: 131.550MHz\r\n"
      "Mode: 2 (50), Label: H1\r\n"
      "Block ID: 5 (53)\r\n"
      "REG: G-EUPJ\r\n"
      "ICAO: 400A0B  \r\n"
      "\r\n"
      "\r\n"
      "\r\n"
      "\r\n" +
      trailer("HELLO", "2019-Mar-07 13:05:09.042");
  // Only the label dictionary is used in this layout; the label lookup here misses.
  AcarsLabelDict noLabels;
  EXPECT_EQ(formatConsoleText(m, &primary, &secondary, &noLabels, &airlines), expected);
}

TEST_F(ConsoleText, TimeString) {
  EXPECT_EQ(formatTimeString(m), "2019-Mar-07 13:05:09.042");
  const Message early(ptime(date(2021, 12, 31), time_duration(0, 0, 1)));
  // A whole second prints with .000.
  EXPECT_EQ(formatTimeString(early), "2021-Dec-31 00:00:01.000");
}
