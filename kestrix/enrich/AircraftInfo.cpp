/*
 * Gives AircraftInfo index-based writes for setField and JSON output for toJson, each through a
 * local table of member pointers that fixes the index order in one method and the key order in the
 * other.
 */
#include "AircraftInfo.h"

#include <nlohmann/json.hpp>

void AircraftInfo::setField(int index, const std::string& text) {
  // The order must match the Field enum: kCountry (1) is country, and so on up to kOperatorLogo
  // (12), which is operator_logo.
  std::optional<std::string>* const fields[] = {&modes,  &country,      &vendor,       &stype,         &ftype,
                                                &cn,     &ybuilt,       &carrier_descr, &carrier_iata, &carrier_icao,
                                                &flag,   &silhouette,   &operator_logo};
  // Indices outside 0 to 12 change nothing.
  if (index < 0 || index >= static_cast<int>(std::size(fields))) return;
  *fields[index] = text;
}

void AircraftInfo::toJson(JsonValue& object) const {
  const std::pair<const char*, const std::optional<std::string>*> keys[] = {
      {"modes", &modes},
      {"country", &country},
      {"vendor", &vendor},
      {"stype", &stype},
      {"ftype", &ftype},
      {"cn", &cn},
      {"ybuilt", &ybuilt},
      {"carrier_descr", &carrier_descr},
      {"flightid", &flightid},
      {"icao_flightid", &icao_flightid},
      {"flag", &flag},
      {"silhouette", &silhouette},
      {"operator_logo", &operator_logo},
      {"route", &route},
  };
  for (const auto& [key, value] : keys) {
    // Unset fields are skipped, and a set empty string is written as ""; the carrier codes are not
    // in the table.
    if (value->has_value()) object[key] = **value;
  }
}
