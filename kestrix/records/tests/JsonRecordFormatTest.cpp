/*
 * Tests the one-line JSON writer for messages. Each case starts from the shared sample with
 * reception details added, changes some fields, writes the message with formatJsonLine, and checks
 * the text directly or after parsing it back with nlohmann's ordered_json. One case pins a full
 * line byte for byte and checks that the feed dispatcher gives the same bytes. Others check which
 * keys are dropped, how ack and text are written, and that numbers ignore a comma-decimal locale.
 * The last case compares 5000 randomized messages with libraryLine, a reference document built by
 * the library's serializer.
 */
#include "JsonRecordFormat.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <random>

#include "KestrixVersion.h"
#include "RecordFormats.h"
#include "RecordTestSupport.h"

namespace {

// Checks the framing before parsing. The first newline must be the last byte, so one record is
// exactly one line. If the text is not JSON, parse throws and the test fails.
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
  // The expected line writes this level as -23.4 because the writer keeps one decimal.
  m.levelDb = -23.44f;
  m.correctedBits = 1;
  m.lastBlock = true;
  return m;
}

}  // namespace

TEST(JsonRecordFormat, DownlinkWithEveryFieldByteForByte) {
  // The timestamp is the sample's receive time in epoch seconds, with its 42900 µs written as
  // .0429. Freq is 131550000 Hz given in MHz as 131.55. Keys come in a fixed order, with app last.
  const std::string expected =
      std::string(R"({"timestamp":1551963909.0429,"station_id":"KX-TEST","channel":2,"freq":131.55,)") +
      R"("level":-23.4,"error":1,"mode":"2","label":"H1","block_id":"5","ack":false,"tail":"N123AB",)" +
      R"("flight":"AB1234","msgno":"M01A","text":"A,B\r\nC","end":true,)" +
      R"("app":{"name":"kestrix","ver":")" + kKestrixVersion + "\"}}\n";
  EXPECT_EQ(formatJsonLine(received()), expected);
  // The dispatcher with FeedFormat::Json must produce the same bytes as the direct writer.
  EXPECT_EQ(formatFeedRecord(received(), FeedFormat::Json), expected);
}

// Each case lists the keys that must vanish after its change, and every other key in the full
// record must still be there.
TEST(JsonRecordFormat, EmptyAndUnknownFieldsAreLeftOut) {
  struct Case {
    const char* name;
    void (*change)(Message&);
    std::vector<std::string> absent;
  };
  // The cases mark a field unknown in different ways: channel -1, freq 0, a reset optional level,
  // a '\0' character, or an empty string.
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
  // These are the 16 keys the full received() record writes.
  const std::vector<std::string> all = {"timestamp", "station_id", "channel", "freq", "level",  "error",
                                        "mode",      "label",      "block_id", "ack", "tail",   "flight",
                                        "msgno",     "text",       "end",      "app"};
  for (const Case& c : cases) {
    Message m = received();
    c.change(m);
    const auto object = parsed(formatJsonLine(m));
    for (const std::string& key : all) {
      const bool shouldBeAbsent = std::find(c.absent.begin(), c.absent.end(), key) != c.absent.end();
      // Comparing presence against the list in both directions also fails a case that drops a key
      // it did not list.
      EXPECT_EQ(object.contains(key), !shouldBeAbsent) << c.name << ": " << key;
    }
  }
}

// Message::kNak is written as JSON false. Any other ack character is written as a one-character
// string.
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
  // The string mixes a quote, a backslash, named control characters, DEL, another control byte,
  // and a high byte that is not valid UTF-8 on its own.
  m.text = "QUOTE \" BACKSLASH \\ TAB\t LF\n CR\r DEL\x7f CTRL\x01 BYTE\xb0";
  const std::string line = formatJsonLine(m);
  // The named controls get their short escapes, and DEL stays as a raw byte.
  EXPECT_NE(line.find(R"(QUOTE \" BACKSLASH \\ TAB\t LF\n CR\r DEL)"), std::string::npos) << line;
  EXPECT_NE(line.find(R"(CTRL\u0001)"), std::string::npos) << line;
  // A byte that is not UTF-8 cannot go into JSON text: it becomes U+FFFD.
  EXPECT_EQ(parsed(line)["text"], "QUOTE \" BACKSLASH \\ TAB\t LF\n CR\r DEL\x7f CTRL\x01 BYTE\xef\xbf\xbd");
}

TEST(JsonRecordFormat, TimestampAndFrequencyAreDecimalNumbersWhateverTheLocale) {
  // CommaDecimalLocale swaps the global locale for this scope. A writer that followed it would
  // print commas and grouping, and the line would no longer parse as these numbers.
  const CommaDecimalLocale comma;
  Message m = received();
  // 131825000 Hz must come back as 131.825 MHz.
  m.freq = 131825000;
  // -12.34 rounded to one decimal is -12.3.
  m.levelDb = -12.34f;
  const auto object = parsed(formatJsonLine(m));
  EXPECT_DOUBLE_EQ(object["timestamp"].get<double>(), 1551963909.0429);
  EXPECT_DOUBLE_EQ(object["freq"].get<double>(), 131.825);
  EXPECT_DOUBLE_EQ(object["level"].get<double>(), -12.3);
  EXPECT_EQ(object["error"], 1);
}

namespace {

// The same record built as a document and written by the library's
// serializer: the reference the direct writer must match, key for key and
// value for value (numbers may be written in fewer digits).
std::string libraryLine(const Message& m) {
  using Json = nlohmann::ordered_json;
  Json object = Json::object();
  // Special values such as not_a_date_time in either part leave the timestamp key out.
  if (!m.date.is_special() && !m.timeOfDay.is_special()) {
    const boost::posix_time::ptime epoch(boost::gregorian::date(1970, 1, 1));
    // Microseconds since the epoch divided by 1e6, so 42900 µs gives a fraction of .0429.
    object["timestamp"] = static_cast<double>((m.receivedAt() - epoch).total_microseconds()) / 1e6;
  }
  // Empty strings are dropped rather than written as "".
  const auto text = [&](const char* key, const std::string& value) {
    if (!value.empty()) object[key] = value;
  };
  // A '\0' character means unknown and is dropped. Any other character becomes a one-character
  // string.
  const auto character = [&](const char* key, char value) {
    if (value != '\0') object[key] = std::string(1, value);
  };
  text("station_id", m.stationId);
  // A negative channel means unknown.
  if (m.channel >= 0) object["channel"] = m.channel;
  // The cast through uint32_t reads a negative int32 as its unsigned value above 2^31 before
  // converting Hz to MHz.
  if (m.freq != 0) object["freq"] = static_cast<double>(static_cast<uint32_t>(m.freq)) / 1e6;
  // The level is written only when present and finite. It is rounded to one decimal: -23.44
  // becomes -234.4, rounds to -234, then becomes -23.4.
  if (m.levelDb && std::isfinite(*m.levelDb)) object["level"] = std::round(*m.levelDb * 10.0) / 10.0;
  // The error count is written even when it is zero.
  object["error"] = m.correctedBits;
  character("mode", m.mode);
  text("label", m.label);
  character("block_id", m.blockid);
  // Message::kNak is checked before the character rule, so it becomes false instead of a
  // one-character string.
  if (m.ack == Message::kNak) {
    object["ack"] = false;
  } else {
    character("ack", m.ack);
  }
  text("tail", m.addr);
  text("flight", m.flightid);
  text("msgno", m.msgno);
  text("text", m.text);
  // A message that is not the last block has no end key at all.
  if (m.lastBlock) object["end"] = true;
  object["app"] = Json{{"name", kKestrixName}, {"ver", kKestrixVersion}};
  // A dump with indent -1 is compact. With ensure_ascii false, UTF-8 bytes pass through, and
  // replace turns invalid UTF-8 into U+FFFD, which the writer must match.
  return object.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

// The length runs from 0 to 40. With anyByte, every byte 0 to 255 can appear, including NUL and
// bytes that are invalid UTF-8; otherwise only 0x20 to 0x7f.
std::string randomText(std::mt19937& random, bool anyByte) {
  std::uniform_int_distribution<int> length(0, 40);
  std::uniform_int_distribution<int> byte(anyByte ? 0 : 0x20, anyByte ? 255 : 0x7f);
  std::string text(static_cast<std::size_t>(length(random)), ' ');
  for (char& c : text) c = static_cast<char>(byte(random));
  return text;
}

}  // namespace

TEST(JsonRecordFormat, WritesTheDocumentTheLibrarySerializerWrites) {
  using namespace boost::posix_time;
  // A fixed seed makes a failure repeatable from the case index in its message.
  std::mt19937 random(20261213);
  std::uniform_int_distribution<int> chance(0, 3);
  std::uniform_int_distribution<int64_t> microsecondsOfDay(0, 86'400'000'000LL - 1);
  std::uniform_int_distribution<int> days(0, 20000);
  // Frequencies stay below 2^31, so the int32 field stays non-negative here.
  std::uniform_int_distribution<int32_t> frequency(0, 2'000'000'000);
  std::uniform_real_distribution<float> level(-120.0f, 5.0f);
  std::uniform_int_distribution<int> bits(0, 3);
  // The characters cover '\0' (dropped), quote, backslash and newline (escaped), a lone high byte
  // (replaced), and Message::kNak (false).
  const char characters[] = {'\0', '2', 'A', '\x15', '"', '\\', '\n', '\x7f', '\xe9', Message::kNak};
  std::uniform_int_distribution<std::size_t> pick(0, sizeof characters - 1);
  for (int i = 0; i < 5000; ++i) {
    Message m = received();
    // With chance running 0 to 3, each such branch is taken about one time in four. Here that
    // makes the date not_a_date_time, so the timestamp key must be left out.
    if (chance(random) == 0) {
      m.date = boost::gregorian::date(boost::date_time::not_a_date_time);
    } else {
      m.date = boost::gregorian::date(1970, 1, 1) + boost::gregorian::days(days(random));
      // A time of day of exactly zero gives a whole-second timestamp.
      m.timeOfDay = microseconds(chance(random) == 0 ? 0 : microsecondsOfDay(random));
    }
    m.freq = chance(random) == 0 ? 131000000 : frequency(random);
    m.levelDb = chance(random) == 0 ? std::optional<float>() : std::optional<float>(level(random));
    // -0.01 rounds to zero at one decimal, coming from the negative side.
    if (chance(random) == 0) m.levelDb = -0.01f;
    m.correctedBits = bits(random);
    // The channel runs from -1 (unknown) to 2.
    m.channel = chance(random) - 1;
    const bool anyByte = chance(random) == 0;
    m.stationId = randomText(random, anyByte);
    m.text = randomText(random, anyByte);
    // substr caps each field at the length the record fields use here.
    m.label = randomText(random, false).substr(0, 2);
    m.addr = randomText(random, anyByte).substr(0, 7);
    m.flightid = randomText(random, false).substr(0, 6);
    m.msgno = randomText(random, false).substr(0, 4);
    m.mode = characters[pick(random)];
    m.blockid = characters[pick(random)];
    m.ack = characters[pick(random)];
    m.lastBlock = chance(random) == 0;
    const std::string line = formatJsonLine(m);
    // Even random text containing newlines must be escaped, so the only newline is the last byte.
    ASSERT_EQ(line.find('\n'), line.size() - 1) << line;
    // Parsed documents are compared rather than text, so numbers may differ in digits. Ordered
    // documents still compare their key order.
    ASSERT_EQ(nlohmann::ordered_json::parse(line), nlohmann::ordered_json::parse(libraryLine(m)))
        << "case " << i << ": " << line;
  }
}
