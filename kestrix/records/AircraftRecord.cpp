/*
 * Builds the aircraft record for one message. The cache's entry for the message's address is read
 * into a fresh record, and then any field still unset is taken from the message's Virtual Radar
 * Server attributes by key, so cache values always take precedence.
 */
#include "AircraftRecord.h"

#include "AircraftInfoCache.h"
#include "Message.h"
#include "VrsAircraft.h"

namespace {

// The server's fields that fill unset fields of the record, in this order.
void fillFromVrs(const VrsAircraft& vrs, AircraftInfo& info) {
  // Each pair links a record field to the attribute key that can fill it.
  const std::pair<std::optional<std::string>*, const char*> pairs[] = {
      {&info.country, "Cou"}, {&info.modes, "Icao"}, {&info.icao_flightid, "Call"}, {&info.stype, "Type"},
      {&info.ybuilt, "Year"}, {&info.ftype, "Mdl"},  {&info.vendor, "Man"},         {&info.carrier_icao, "OpIcao"},
  };
  for (const auto& [field, name] : pairs) {
    // Fields already set by the cache are skipped. A key missing from the attributes leaves its
    // field unset.
    if (field->has_value()) continue;
    const auto value = vrs.attributes.find(name);
    if (value != vrs.attributes.end()) *field = value->second;
  }
}

}  // namespace

AircraftInfo aircraftRecordFor(const Message& m, const AircraftInfoCache* cache, bool* found) {
  AircraftInfo info;
  // A null cache leaves the record empty and makes known false. The found flag reports only this
  // lookup, not any filling from the server data.
  const bool known = cache != nullptr && cache->getInfo(m.addr, info);
  if (found != nullptr) *found = known;
  if (m.vrs) fillFromVrs(*m.vrs, info);
  return info;
}
