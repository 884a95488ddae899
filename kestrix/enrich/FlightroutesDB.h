#pragma once
// A flight-route database (table FlightRoute, keyed by ICAO flight number).
// Found routes are cached for the whole run; misses are asked again.

#include <map>
#include <string>

#include "SqliteFileDatabase.h"

class FlightroutesDB : public SqliteFileDatabase {
 public:
  explicit FlightroutesDB(std::string path);

  // The route of a flight identifier as received (converted to its ICAO
  // form for the query); empty when unknown.
  std::string getRoute(const std::string& flightId);

 private:
  std::map<std::string, std::string> routes_;
};
