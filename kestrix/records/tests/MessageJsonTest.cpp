/*
 * Tests toJson, which fills a JSON object for one message and can also take a label dictionary and
 * an aircraft cache. JsonValue keeps key order, so comparing whole objects checks the order too.
 * The cases pin the base key sequence, where the level goes, the extra keys of a network message
 * with a label description and VRS attributes, and how a cache record overwrites or adds keys.
 */
#include "MessageJson.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sstream>

#include "AircraftInfoCache.h"
#include "RecordTestSupport.h"

namespace {

// Starts from an empty object so only toJson's keys appear. Passing null for the dictionary or the
// cache skips what they add.
JsonValue objectOf(const Message& m, const AcarsLabelDict* labels = nullptr, const AircraftInfoCache* cache = nullptr) {
  JsonValue object = JsonValue::object();
  toJson(m, object, labels, cache);
  return object;
}

}  // namespace

// Keys in their order, each with its JSON type (ordered documents compare
// their key order too).
TEST(MessageJson, AirMessageKeysInOrderWithTheirTypes) {
  const JsonValue object = objectOf(sampleMessage());
  // The sample has no level, so there is no level key. The 42900 µs are written as .042 in time,
  // cut to milliseconds rather than rounded.
  EXPECT_EQ(jsonText(object),
            R"({"timestamp":1551963909,"id":17,"mode":"2","station_family":"SITA","direction":"G2A",)"
            R"("acknowledged":false,"addr":"N123AB","text":"A,B\r\nC","msgno":"M01A","flightid":"AB1234","label":"H1",)"
            R"("freq":131550000,"blockid":"5","time":"2019-Mar-07 13:05:09.042","source":"AIR"})");
}

// The level is a number with one decimal, whatever the process locale;
// frequencies above 2^31 Hz stay positive.
TEST(MessageJson, SignalLevelFollowsTheSourceWhenKnown) {
  const CommaDecimalLocale comma;
  const struct {
    float db;
    const char* written;
  } cases[] = {{-7.26f, "-7.3"}, {-23.45f, "-23.5"}, {0.0f, "0.0"}, {-120.0f, "-120.0"}};
  for (const auto& c : cases) {
    Message m = sampleMessage();
    m.levelDb = c.db;
    const JsonValue object = objectOf(m);
    // That is the 15 base keys with level added last.
    ASSERT_EQ(object.size(), 16u);
    EXPECT_EQ(std::prev(object.end()).key(), "level");
    EXPECT_EQ(object["level"].dump(), c.written) << c.db;
  }
  Message m = sampleMessage();
  // 3000000000 does not fit int32 and is stored negative. The writer reads it back as unsigned.
  m.freq = static_cast<int32_t>(3000000000u);
  EXPECT_EQ(objectOf(m)["freq"], 3000000000u);
}

TEST(MessageJson, NetworkMessageWithLabelDescriptionAndVrsAttributes) {
  Message m = sampleMessage();
  // A digit ack makes acknowledged true and adds ack_direction. Source 1 is written as NET and
  // adds sourceId.
  m.ack = '3';
  m.ack_direction = 1;
  m.direction = 1;
  m.station_family = 1;
  m.source = 1;
  m.sourceId = "inConnect(KX2:127.0.0.1:1)";
  m.vrs = std::make_shared<VrsAircraft>();
  // The VRS "addr" attribute does not replace the message's addr key. The other attributes are
  // added under their own names, with the dot kept literally.
  m.vrs->attributes = {{"Call", "BAW12"}, {"addr", "must not replace"}, {"a.b", "dotted"}};
  AcarsLabelDict labels;
  std::istringstream in("H1,Message to/from terminal\n");
  std::ostringstream errors;
  // The dictionary is loaded from one "label,description" line.
  labels.loadStream(in, errors);

  EXPECT_EQ(objectOf(m, &labels), (JsonValue{{"timestamp", 1551963909},
                                              {"id", 17},
                                              {"mode", "2"},
                                              {"station_family", "ARINC"},
                                              {"direction", "A2G"},
                                              {"acknowledged", true},
                                              {"ack_direction", "A2G"},
                                              {"addr", "N123AB"},
                                              {"text", "A,B\r\nC"},
                                              {"msgno", "M01A"},
                                              {"flightid", "AB1234"},
                                              {"label", "H1"},
                                              {"freq", 131550000},
                                              {"blockid", "5"},
                                              {"time", "2019-Mar-07 13:05:09.042"},
                                              {"source", "NET"},
                                              {"sourceId", "inConnect(KX2:127.0.0.1:1)"},
                                              {"label_descr", "Message to/from terminal"},
                                              {"Call", "BAW12"},
                                              {"a.b", "dotted"}}));
}

TEST(MessageJson, LabelMissingFromTheDictionaryOmitsTheDescription) {
  Message m = sampleMessage();
  m.label = "ZZ";
  AcarsLabelDict labels;
  // A label missing from the dictionary leaves out label_descr instead of writing an empty one.
  EXPECT_FALSE(objectOf(m, &labels).contains("label_descr"));
}

TEST(MessageJson, AircraftRecordKeysFollowAndOverwriteInPlace) {
  Message m = sampleMessage();
  AircraftInfoCache cache;
  const JsonValue without = objectOf(m, nullptr, &cache);  // no record yet: no keys, VRS ignored
  EXPECT_FALSE(without.contains("icao_flightid"));

  Message lookup = m;
  lookup.flightid = "BA0012";
  // Enriching a copy with flightid BA0012 fills the cache record for the sample's registration.
  cache.enrich(lookup);
  m.vrs = std::make_shared<VrsAircraft>();
  m.vrs->attributes = {{"Cou", "United Kingdom"}};
  const JsonValue object = objectOf(m, nullptr, &cache);
  // "flightid" keeps its place but takes the record's value.
  const auto flightid = object.find("flightid");
  ASSERT_NE(flightid, object.end());
  // The key keeps its place in the order but takes the record's value.
  EXPECT_EQ(*flightid, "BA0012");
  EXPECT_EQ(std::prev(flightid).key(), "msgno");
  // icao_flightid comes from the cache record.
  EXPECT_EQ(object["icao_flightid"], "BAW12");
  EXPECT_EQ(object["country"], "United Kingdom");  // from the VRS data
  EXPECT_FALSE(object.contains("carrier_icao"));
}
