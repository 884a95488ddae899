#include "MessageJson.h"

#include <boost/property_tree/json_parser.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "AircraftInfoCache.h"
#include "RecordTestSupport.h"

namespace {

std::vector<std::pair<std::string, std::string>> entries(const boost::property_tree::ptree& tree) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& [key, child] : tree) out.emplace_back(key, child.data());
  return out;
}

using Entries = std::vector<std::pair<std::string, std::string>>;

}  // namespace

TEST(MessageJson, AirMessageKeysInOrder) {
  Message m = sampleMessage();
  boost::property_tree::ptree tree;
  toJson(m, tree, nullptr, nullptr);
  EXPECT_EQ(entries(tree), (Entries{{"timestamp", "1551963909"},
                                    {"id", "17"},
                                    {"mode", "2"},
                                    {"station_family", "SITA"},
                                    {"direction", "G2A"},
                                    {"acknowledged", "false"},
                                    {"addr", "N123AB"},
                                    {"text", "A,B\r\nC"},
                                    {"msgno", "M01A"},
                                    {"flightid", "AB1234"},
                                    {"label", "H1"},
                                    {"freq", "131550000"},
                                    {"blockid", "5"},
                                    {"time", "2019-Mar-07 13:05:09.042"},
                                    {"source", "AIR"}}));
}

TEST(MessageJson, SignalLevelFollowsTheSourceWhenKnown) {
  const CommaDecimalLocale comma;
  Message m = sampleMessage();
  m.levelDb = -7.26f;
  boost::property_tree::ptree tree;
  toJson(m, tree, nullptr, nullptr);
  const Entries all = entries(tree);
  ASSERT_EQ(all.size(), 16u);
  EXPECT_EQ(all[14], (std::pair<std::string, std::string>{"source", "AIR"}));
  EXPECT_EQ(all[15], (std::pair<std::string, std::string>{"level", "-7.3"}));
}

TEST(MessageJson, NetworkMessageWithLabelDescriptionAndVrsAttributes) {
  Message m = sampleMessage();
  m.ack = '3';
  m.ack_direction = 1;
  m.direction = 1;
  m.station_family = 1;
  m.source = 1;
  m.sourceId = "inConnect(KX2:127.0.0.1:1)";
  m.vrs = std::make_shared<VrsAircraft>();
  m.vrs->attributes = {{"Call", "BAW12"}, {"addr", "must not replace"}, {"a.b", "dotted"}};
  AcarsLabelDict labels;
  std::istringstream in("H1,Message to/from terminal\n");
  std::ostringstream errors;
  labels.loadStream(in, errors);

  boost::property_tree::ptree tree;
  toJson(m, tree, &labels, nullptr);
  const Entries got = entries(tree);
  const Entries tail(got.begin() + 5, got.end());
  EXPECT_EQ(tail, (Entries{{"acknowledged", "true"},
                           {"ack_direction", "A2G"},
                           {"addr", "N123AB"},
                           {"text", "A,B\r\nC"},
                           {"msgno", "M01A"},
                           {"flightid", "AB1234"},
                           {"label", "H1"},
                           {"freq", "131550000"},
                           {"blockid", "5"},
                           {"time", "2019-Mar-07 13:05:09.042"},
                           {"source", "NET"},
                           {"sourceId", "inConnect(KX2:127.0.0.1:1)"},
                           {"label_descr", "Message to/from terminal"},
                           {"Call", "BAW12"},
                           {"a.b", "dotted"}}));
  EXPECT_EQ(got[3].second, "ARINC");
  EXPECT_EQ(got[4].second, "A2G");

  // It is valid JSON for the writer.
  std::ostringstream json;
  boost::property_tree::write_json(json, tree, false);
  EXPECT_NE(json.str().find("\"sourceId\":\"inConnect(KX2:127.0.0.1:1)\""), std::string::npos);
}

TEST(MessageJson, LabelMissingFromTheDictionaryOmitsTheDescription) {
  Message m = sampleMessage();
  m.label = "ZZ";
  AcarsLabelDict labels;
  boost::property_tree::ptree tree;
  toJson(m, tree, &labels, nullptr);
  EXPECT_EQ(tree.find("label_descr"), tree.not_found());
}

TEST(MessageJson, AircraftRecordKeysFollowAndOverwriteInPlace) {
  Message m = sampleMessage();
  boost::property_tree::ptree without;
  AircraftInfoCache cache;
  toJson(m, without, nullptr, &cache);  // no record yet: no keys, VRS ignored
  EXPECT_EQ(without.find("icao_flightid"), without.not_found());

  Message lookup = m;
  lookup.flightid = "BA0012";
  cache.enrich(lookup);
  m.vrs = std::make_shared<VrsAircraft>();
  m.vrs->attributes = {{"Cou", "United Kingdom"}};
  boost::property_tree::ptree tree;
  toJson(m, tree, nullptr, &cache);
  const Entries got = entries(tree);
  // "flightid" keeps its place but takes the record's value.
  const auto flightid = std::find_if(got.begin(), got.end(), [](const auto& e) { return e.first == "flightid"; });
  ASSERT_NE(flightid, got.end());
  EXPECT_EQ(flightid->second, "BA0012");
  EXPECT_EQ((flightid - 1)->first, "msgno");
  EXPECT_EQ(tree.get<std::string>("icao_flightid"), "BAW12");
  EXPECT_EQ(tree.get<std::string>("country"), "United Kingdom");  // from the VRS data
  EXPECT_EQ(tree.count("carrier_icao"), 0u);
}
