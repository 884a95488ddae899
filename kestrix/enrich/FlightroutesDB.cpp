/*
 * Maps a received flight identifier to its route string from the FlightRoute table. The identifier
 * is converted to its ICAO form first, and each answer is remembered in routes_ under the
 * identifier as received.
 */
#include "FlightroutesDB.h"

#include <utility>

#include "FlightNumbers.h"
#include "SqlStatement.h"

FlightroutesDB::FlightroutesDB(std::string path)
    : SqliteFileDatabase(std::move(path),
                         {"FlightroutesDB", "FlightroutesDB::open(): no FRDB filename specified", true,
                          "slite3_close()"}) {}

std::string FlightroutesDB::getRoute(const std::string& flightId) {
  if (!isOpen()) return "";
  if (const auto cached = routes_.find(flightId); cached != routes_.end()) return cached->second;
  const std::string flight = convertFlightId(flightId);
  // An unconvertible prefix is neither queried nor cached.
  if (flight.empty()) return "";
  SqlStatement select(kFileDatabaseLogStyle);
  if (select.prepare(connection(), "SELECT (Route) FROM FlightRoute WHERE flight = ?") != SQLITE_OK) return "";
  sqlite3_bind_text(select.get(), 1, flight.data(), static_cast<int>(flight.size()), SQLITE_TRANSIENT);
  if (select.step() != SQLITE_ROW) return "";
  const auto* text = sqlite3_column_text(select.get(), 0);
  // A row whose Route is NULL yields an empty string, and that string is cached, so this flight is
  // never queried again.
  std::string route = text != nullptr ? std::string(reinterpret_cast<const char*>(text),
                                                    static_cast<std::size_t>(sqlite3_column_bytes(select.get(), 0)))
                                      : std::string();
  routes_.emplace(flightId, route);
  return route;
}
