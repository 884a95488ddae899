/*
 * Tests the aircraft-information sources and the cache that merges them. BasestationDB and
 * FlightroutesDB read SQLite files that the helpers below create in a temporary directory.
 * AircraftInfo writes only the fields that were set into JSON. AircraftInfoCache builds one record
 * per registration from the message, the dictionaries, the databases, the address table and the
 * image directories. The cases pin which source wins for each field, how lookups answer on closed,
 * missing or wrongly shaped databases, the exact log lines of failures, and the cache's worker and
 * bounded queue.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "AircraftInfoCache.h"
#include "BasestationDB.h"
#include "FlightroutesDB.h"
#include "ImageLookup.h"
#include "Log.h"
#include "LogCapture.h"
#include "SqlException.h"
#include "TempDir.h"

namespace fs = std::filesystem;

namespace {

// Opens, creating if needed, the file at `path` and runs the SQL. A failed statement reports
// SQLite's error text. An ASSERT failure here returns only from this helper, not from the calling
// test.
void execute(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  char* error = nullptr;
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
  EXPECT_EQ(rc, SQLITE_OK) << (error ? error : "");
  sqlite3_free(error);
  sqlite3_close(db);
}

// The rows are chosen for the lookup rules. The first row's Country differs from its ModeSCountry
// and its YearBuilt is NULL. The second row has a NULL Country. The registrations carry their
// hyphen after the second or the first character.
std::string basestationFile(const TempDir& dir) {
  const std::string path = dir.file("basestation.sqb");
  execute(path,
          "CREATE TABLE Aircraft (AircraftID INTEGER PRIMARY KEY, ModeS TEXT, ModeSCountry TEXT, Country TEXT, "
          "Registration TEXT, Manufacturer TEXT, ICAOTypeCode TEXT, Type TEXT, SerialNo TEXT, YearBuilt TEXT, "
          "RegisteredOwners TEXT);"
          "INSERT INTO Aircraft (ModeS, ModeSCountry, Country, Registration, Manufacturer, ICAOTypeCode, Type, "
          "SerialNo, YearBuilt, RegisteredOwners) VALUES "
          "('4CA123', 'Ireland', 'Atlantis', 'EI-DVM', 'Boeing', 'B738', '737-8AS', '33565', NULL, 'Ryanair'),"
          "('400A1B', 'United Kingdom', NULL, 'G-EUPJ', 'Airbus', 'A319', 'A319-131', '1232', '2000', "
          "'British Airways'),"
          "('A1B2C3', 'United States', NULL, 'N-12345', 'Cessna', 'C172', '172S', '1', '1999', 'Private');");
  return path;
}

// Routes are stored under ICAO flight numbers such as "BAW12". The flight ids of messages are
// converted to that form before the query.
std::string routesFile(const TempDir& dir) {
  const std::string path = dir.file("routes.sqb");
  execute(path,
          "CREATE TABLE FlightRoute (flight TEXT, Route TEXT);"
          "INSERT INTO FlightRoute VALUES ('BAW12', 'EGLL-WSSS'), ('RYR1', 'EIDW-EGSS');");
  return path;
}


// Builds the minimal message the cache needs: the address used as the registration key, and the
// flight id. Direction is 1 in every case here.
Message downlink(const std::string& addr, const std::string& flightid) {
  Message m;
  m.addr = addr;
  m.flightid = flightid;
  m.direction = 1;
  return m;
}

// Load errors are discarded; the dictionary texts in these cases are expected to parse.
template <class Dict>
void load(Dict& dict, const std::string& text) {
  std::istringstream in(text);
  std::ostringstream errors;
  dict.loadStream(in, errors);
}

}  // namespace

// Only set fields appear, always in the class's own order whatever order they were set in. An
// empty string still counts as set. Both carrier codes are left out although set, index 99 is
// ignored, and the existing "flightid" key of the object is overwritten.
TEST(AircraftInfoJson, OnlySetFieldsInTheirOrderWithoutCarrierCodes) {
  AircraftInfo info;
  info.route = "EGLL-WSSS";
  info.setField(AircraftInfo::kCarrierIata, "BA");
  info.setField(AircraftInfo::kCarrierIcao, "BAW");
  info.setField(AircraftInfo::kVendor, "Airbus");
  info.setField(AircraftInfo::kModes, "400A1B");
  info.setField(AircraftInfo::kYbuilt, "");
  info.flightid = "BA0012";
  info.setField(99, "ignored");
  JsonValue object = {{"flightid", "from the message"}};
  info.toJson(object);
  EXPECT_EQ(jsonText(object),
            R"({"flightid":"BA0012","modes":"400A1B","vendor":"Airbus","ybuilt":"","route":"EGLL-WSSS"})");
}

TEST(BasestationDBTest, RowFillsFieldsAndHyphenatedFormsAreTried) {
  TempDir dir("kx-info");
  BasestationDB db(basestationFile(dir));
  db.open();
  // A second open() on an open database is expected to leave the connection as it is.
  db.open();  // already open: nothing happens
  AircraftInfo info;
  ASSERT_TRUE(db.lookupAircraft("EI-DVM", info));
  EXPECT_EQ(info.modes, "4CA123");
  EXPECT_EQ(info.country, "Atlantis");  // Country wins over ModeSCountry
  EXPECT_EQ(info.stype, "B738");
  EXPECT_EQ(info.carrier_descr, "Ryanair");
  EXPECT_FALSE(info.ybuilt.has_value());  // NULL stays unset

  // A registration without a hyphen is tried with one inserted after the second character and then
  // after the first. "GEUPJ" misses as "GE-UPJ" and is found as "G-EUPJ". A registration that
  // already has a hyphen is looked up only as given.
  const std::pair<const char*, bool> cases[] = {
      {"EIDVM", true},    // stored with the hyphen after the second character
      {"GEUPJ", true},    // after the first
      {"N12345", true},   // after the first
      {"EID-VM", false},  // a hyphen given is used as it is
      {"EIDV-M", false},  {"EI", false}, {"", false},
  };
  for (const auto& [registration, found] : cases) {
    AircraftInfo any;
    EXPECT_EQ(db.lookupAircraft(registration, any), found) << registration;
  }
  AircraftInfo g;
  db.lookupAircraft("GEUPJ", g);
  EXPECT_EQ(g.country, "United Kingdom");  // IFNULL(Country, ModeSCountry)
  EXPECT_EQ(g.ybuilt, "2000");
}

TEST(BasestationDBTest, OpenFailuresAndAClosedDatabase) {
  LogCapture log;
  // An empty filename is refused before SQLite is called. A path that cannot be opened throws
  // SqlException carrying SQLITE_CANTOPEN and logs SQLite's message.
  EXPECT_THROW(BasestationDB("").open(), std::runtime_error);
  BasestationDB missing("/nonexistent/basestation.sqb");
  try {
    missing.open();
    FAIL() << "expected an exception";
  } catch (const SqlException& e) {
    EXPECT_EQ(e.code(), SQLITE_CANTOPEN);
  }
  EXPECT_NE(log.text().find("ERROR    sqlite3_open_v2() unable to open database file\n"), std::string::npos)
      << log.text();
  AircraftInfo info;
  // A database that failed to open answers every lookup with false instead of throwing.
  EXPECT_FALSE(missing.lookupAircraft("EI-DVM", info));

  TempDir dir("kx-info");
  BasestationDB db(basestationFile(dir));
  db.open();
  db.close();
  // Closing twice is expected to pass quietly, and a closed database again answers lookups with
  // false.
  db.close();
  EXPECT_NE(log.text().find("DEBUG    BasestationDB::close() closed"), std::string::npos);
  EXPECT_FALSE(db.lookupAircraft("EI-DVM", info));
}

TEST(BasestationDBTest, WrongSchemaIsLoggedAndAnsweredAsNotFound) {
  LogCapture log;
  TempDir dir("kx-info");
  const std::string path = dir.file("other.sqb");
  execute(path, "CREATE TABLE Something (x TEXT);");
  BasestationDB db(path);
  // open() succeeds on any SQLite file. A missing Aircraft table surfaces only when the query is
  // prepared, where it is logged and the lookup returns false.
  db.open();
  AircraftInfo info;
  EXPECT_FALSE(db.lookupAircraft("EI-DVM", info));
  EXPECT_NE(log.text().find("ERROR    sqlite3_prepare_v2() no such table: Aircraft\n"), std::string::npos)
      << log.text();
}

TEST(FlightroutesDBTest, RoutesAreFoundByTheIcaoFlightAndCached) {
  LogCapture log;
  TempDir dir("kx-info");
  const std::string path = routesFile(dir);
  FlightroutesDB db(path);
  // Before open(), getRoute returns an empty route instead of failing.
  EXPECT_EQ(db.getRoute("BA0012"), "");  // not open yet
  db.open();
  EXPECT_EQ(db.getRoute("BA0012"), "EGLL-WSSS");
  // "FR001" becomes "RYR1" and "BA0012" becomes "BAW12" before the query. "XX123" has no known
  // prefix, so it gets an empty result.
  EXPECT_EQ(db.getRoute("FR001"), "EIDW-EGSS");
  EXPECT_EQ(db.getRoute("XX123"), "");  // no conversion
  EXPECT_EQ(db.getRoute("BA999"), "");
  // Found routes come from the cache, misses are asked again.
  execute(path, "DELETE FROM FlightRoute; INSERT INTO FlightRoute VALUES ('BAW999', 'LATE');");
  EXPECT_EQ(db.getRoute("BA0012"), "EGLL-WSSS");
  // "BA999" missed before, so it is queried again and now finds the row inserted above as
  // "BAW999". "BA0012" still answers from the cache although its row was deleted.
  EXPECT_EQ(db.getRoute("BA999"), "LATE");

  try {
    FlightroutesDB("").open();
    FAIL() << "expected an exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "FlightroutesDB::open(): no FRDB filename specified");
  }
  EXPECT_THROW(FlightroutesDB("/nonexistent/routes.sqb").open(), SqlException);
  // Unlike BasestationDB's, this error line includes the file path.
  EXPECT_NE(log.text().find("ERROR    sqlite3_open_v2() /nonexistent/routes.sqb unable to open database file\n"),
            std::string::npos)
      << log.text();
}

TEST(AircraftInfoCacheTest, MessageAndTablesOnly) {
  AcarsAirlinesDict airlines;
  load(airlines, "BAW,British Airways\nBA,Not this one\nU2,Two-letter easyJet\n");
  AircraftInfoCache cache;
  // Only the airline dictionary is given; the null aircraft dictionaries and the absent databases
  // must simply contribute nothing.
  cache.setDictionaries(nullptr, nullptr, &airlines);

  cache.enrich(downlink("G-EUPJ", "BA0012"));
  AircraftInfo info;
  ASSERT_TRUE(cache.getInfo("G-EUPJ", info));
  EXPECT_EQ(info.flightid, "BA0012");
  // Both carrier codes come from the flight id. The description is looked up by the ICAO code
  // "BAW" first, so the "BA" line of the dictionary is not used.
  EXPECT_EQ(info.icao_flightid, "BAW12");
  EXPECT_EQ(info.carrier_iata, "BA");
  EXPECT_EQ(info.carrier_icao, "BAW");
  EXPECT_EQ(info.carrier_descr, "British Airways");
  EXPECT_FALSE(info.modes.has_value());
  EXPECT_FALSE(info.country.has_value());
  EXPECT_FALSE(info.operator_logo.has_value());

  cache.enrich(downlink("G-EZAA", "U20001"));
  ASSERT_TRUE(cache.getInfo("G-EZAA", info));
  // "U20001" converts to an ICAO prefix that is not in the dictionary, so the description falls
  // back to the two-letter code.
  EXPECT_EQ(info.carrier_descr, "Two-letter easyJet");  // ICAO "EZY" missed, IATA "U2" found

  cache.enrich(downlink("N1", ""));
  ASSERT_TRUE(cache.getInfo("N1", info));
  EXPECT_EQ(info.flightid, "");
  EXPECT_EQ(info.icao_flightid, "");
  EXPECT_EQ(info.carrier_iata, "");
  // With an empty flight id, flightid, icao_flightid and carrier_iata are set to empty strings,
  // while the ICAO carrier and the description stay unset.
  EXPECT_FALSE(info.carrier_icao.has_value());
  EXPECT_FALSE(info.carrier_descr.has_value());
}

TEST(AircraftInfoCacheTest, DatabasesDictionariesAndImagesInTheirOrder) {
  TempDir dir("kx-info");
  auto basestation = std::make_shared<BasestationDB>(basestationFile(dir));
  basestation->open();
  auto routes = std::make_shared<FlightroutesDB>(routesFile(dir));
  routes->open();
  fs::create_directories(dir.file("sil"));
  fs::create_directories(dir.file("logo"));
  // The image files are named after the short type "B738" and the ICAO carrier "RYR". The image
  // directories are a global setting, cleared at the end of the case.
  std::ofstream(dir.file("sil/B738.bmp")) << "BM";
  std::ofstream(dir.file("logo/RYR.bmp")) << "BM";
  setImageDirectories(dir.file("sil"), dir.file("logo"));

  AcarsAircraftPrimaryDict primary;
  // The primary line for EI-DVM conflicts with the database on vendor and type, to show that the
  // database wins. The G-ABCD line leaves the type, full type and both carrier columns empty, so
  // the secondary dictionary can fill them.
  load(primary, "EI-DVM,PrimaryVendor,XXXX,PrimaryType,,FR,RYR,remark\nG-ABCD,Vendor,,,99,,,\n");
  AcarsAircraftSecondaryDict secondary;
  load(secondary, "G-ABCD,SEC,SecondaryType,77\n");  // registration, operator, type, serial
  AircraftInfoCache cache;
  cache.setBasestationDB(basestation);
  cache.setFlightroutesDB(routes);
  cache.setDictionaries(&primary, &secondary, nullptr);

  cache.enrich(downlink("EI-DVM", "FR001"));
  AircraftInfo info;
  ASSERT_TRUE(cache.getInfo("EI-DVM", info));
  // Address 4CA123 is in the address block table, whose country replaces the database's Country
  // column.
  EXPECT_EQ(info.country, "Ireland");  // the address table beats the database's "Atlantis"
  EXPECT_EQ(info.flag, "/img/flags/Ireland.bmp");
  EXPECT_EQ(info.vendor, "Boeing");  // the database comes before the dictionary
  EXPECT_EQ(info.stype, "B738");
  EXPECT_EQ(info.carrier_iata, "FR");
  EXPECT_EQ(info.carrier_icao, "RYR");
  // The description comes from the database's RegisteredOwners column. The logo path follows the
  // ICAO carrier "RYR", and the silhouette path follows the short type from the database.
  EXPECT_EQ(info.carrier_descr, "Ryanair");
  EXPECT_EQ(info.route, "EIDW-EGSS");
  EXPECT_EQ(info.silhouette, "/img/silhouettes/B738.bmp");
  EXPECT_EQ(info.operator_logo, "/img/banners/RYR.bmp");

  cache.enrich(downlink("G-ABCD", "ZZ1"));
  ASSERT_TRUE(cache.getInfo("G-ABCD", info));
  EXPECT_EQ(info.vendor, "Vendor");
  EXPECT_FALSE(info.stype.has_value());  // empty dictionary fields set nothing
  EXPECT_EQ(info.ftype, "SecondaryType");
  EXPECT_EQ(info.cn, "99");  // primary before secondary
  // G-ABCD is not in the database. The vendor and the serial come from the primary line, and the
  // full type and the ICAO carrier come from the secondary line, because the primary columns for
  // them are empty.
  EXPECT_EQ(info.carrier_icao, "SEC");
  EXPECT_EQ(info.carrier_iata, "ZZ");
  // "ZZ1" gives the IATA carrier "ZZ" from its prefix, but it has no ICAO form, so no route is
  // queried.
  EXPECT_FALSE(info.route.has_value());
  setImageDirectories("", "");
}

TEST(AircraftInfoCacheTest, WorkerEnrichesEachRegistrationOnceUntilErased) {
  AircraftInfoCache cache;
  cache.start();
  cache.start();  // harmless
  cache.requestInfo(downlink("G-EUPJ", "BA0012"));
  AircraftInfo info;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The worker fills the record asynchronously; the loop polls for up to ten seconds rather than
  // assuming a delay.
  while (!cache.getInfo("G-EUPJ", info) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(info.flightid, "BA0012");
  // Known: a new flight does not replace the record.
  cache.requestInfo(downlink("G-EUPJ", "BA0099"));
  // stop() is called twice to show it can be repeated. The record kept afterwards still carries
  // the first flight id.
  cache.stop();
  cache.stop();
  ASSERT_TRUE(cache.getInfo("G-EUPJ", info));
  EXPECT_EQ(info.flightid, "BA0012");
  // erase() removes the record, so a later message for this registration would be looked up
  // afresh.
  cache.erase("G-EUPJ");
  EXPECT_FALSE(cache.getInfo("G-EUPJ", info));
}

// Many messages of one aircraft wait as one lookup, and a flood of new
// registrations cannot grow the queue beyond its limit.
TEST(AircraftInfoCacheTest, QueueHoldsEachRegistrationOnceAndStaysBounded) {
  AircraftInfoCache cache;  // worker not started: everything stays queued
  // With no worker running, 1000 requests for one registration collapse to a single queued lookup.
  for (int i = 0; i < 1000; ++i) cache.requestInfo(downlink("G-EUPJ", "BA0012"));
  EXPECT_EQ(cache.queued(), 1u);
  for (std::size_t i = 0; i < AircraftInfoCache::kQueueLimit + 500; ++i) {
    cache.requestInfo(downlink("N" + std::to_string(i), "XX0001"));
  }
  // New registrations beyond kQueueLimit are not queued, so the count stops at the limit.
  EXPECT_EQ(cache.queued(), AircraftInfoCache::kQueueLimit);
}
