#pragma once
// A database in the BaseStation format (table Aircraft), read for the
// manufacturer, types, serial number, year built and owner of a registration.

#include <string>

#include "AircraftInfo.h"
#include "SqliteFileDatabase.h"

class BasestationDB : public SqliteFileDatabase {
 public:
  explicit BasestationDB(std::string path);

  // Fills `info` from the row of `registration`; false when there is none.
  // A registration without a hyphen is also tried with one after its first,
  // then its second character (when longer than two characters).
  bool lookupAircraft(const std::string& registration, AircraftInfo& info);

 private:
  bool query(const std::string& registration, AircraftInfo& info);
};
