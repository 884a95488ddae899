/*
 * Looks up one registration in a BaseStation-format Aircraft table and copies the columns of the
 * first matching row into an AircraftInfo. lookupAircraft chooses which spellings of the
 * registration to try, and query runs one freshly prepared statement for each spelling.
 */
#include "BasestationDB.h"

#include <utility>

#include "SqlStatement.h"

BasestationDB::BasestationDB(std::string path)
    : SqliteFileDatabase(std::move(path),
                         {"BasestationDB", "BasestationDB::open(): no database filename specified", false,
                          "sqlite3_close()"}) {}

bool BasestationDB::lookupAircraft(const std::string& registration, AircraftInfo& info) {
  // With a hyphen, only the exact spelling is asked, so "G-EUPJ" makes a single query.
  if (registration.find('-') != std::string::npos) return query(registration, info);
  if (query(registration, info)) return true;
  if (registration.size() <= 2) return false;
  // For "GEUPJ", the spellings tried in order are "GEUPJ", "G-EUPJ", then "GE-UPJ", and the first
  // row found wins.
  return query(registration.substr(0, 1) + "-" + registration.substr(1), info) ||
         query(registration.substr(0, 2) + "-" + registration.substr(2), info);
}

bool BasestationDB::query(const std::string& registration, AircraftInfo& info) {
  if (!isOpen()) return false;
  SqlStatement select(kFileDatabaseLogStyle);
  // Column order matters here, because the loop below passes each column's position, 0 to 7, to
  // setField.
  if (select.prepare(connection(),
                     "SELECT ModeS, IFNULL(Country, ModeSCountry) AS Country,Manufacturer, ICAOTypeCode, Type, "
                     "SerialNo, YearBuilt, RegisteredOwners FROM Aircraft WHERE Registration = ?") != SQLITE_OK) {
    return false;
  }
  sqlite3_bind_text(select.get(), 1, registration.data(), static_cast<int>(registration.size()), SQLITE_TRANSIENT);
  if (select.step() != SQLITE_ROW) return false;
  for (int column = 0; column < 8; ++column) {
    const auto* text = sqlite3_column_text(select.get(), column);
    if (text == nullptr) continue;  // NULL leaves the field unset
    info.setField(column, std::string(reinterpret_cast<const char*>(text),
                                      static_cast<std::size_t>(sqlite3_column_bytes(select.get(), column))));
  }
  return true;
}
