#pragma once
// Everything the program can say about one aircraft, gathered once per
// registration by the AircraftInfoCache. Every field is optional: unset, or a
// byte string (possibly empty).

#include <optional>
#include <string>

#include "JsonValue.h"

struct AircraftInfo {
  // Indices for setField, in the column order of the BaseStation query.
  enum Field {
    kModes = 0,
    kCountry,
    kVendor,
    kStype,
    kFtype,
    kCn,
    kYbuilt,
    kCarrierDescr,
    kCarrierIata,
    kCarrierIcao,
    kFlag,
    kSilhouette,
    kOperatorLogo,
  };

  std::optional<std::string> modes;          // ICAO 24-bit address, hexadecimal text
  std::optional<std::string> country;
  std::optional<std::string> vendor;         // manufacturer
  std::optional<std::string> stype;          // ICAO type designator
  std::optional<std::string> ftype;          // full type name
  std::optional<std::string> cn;             // serial number
  std::optional<std::string> ybuilt;         // year built
  std::optional<std::string> carrier_descr;  // operator name
  std::optional<std::string> carrier_iata;
  std::optional<std::string> carrier_icao;
  std::optional<std::string> flag;           // "/img/flags/<file>"
  std::optional<std::string> silhouette;     // "/img/silhouettes/<type>.bmp"
  std::optional<std::string> operator_logo;  // "/img/banners/<icao>.bmp"
  std::optional<std::string> flightid;
  std::optional<std::string> icao_flightid;
  std::optional<std::string> route;

  // Stores `text` in field `index` (0 to 12), replacing any earlier value.
  // Other indices are ignored.
  void setField(int index, const std::string& text);

  // Sets in `object`, as strings, in this order and each only when set:
  // modes, country, vendor, stype, ftype, cn, ybuilt, carrier_descr,
  // flightid, icao_flightid, flag, silhouette, operator_logo, route. A key
  // the object has already keeps its place. The two carrier codes are never
  // written.
  void toJson(JsonValue& object) const;
};
