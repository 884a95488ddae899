#include "MessageJson.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <string>

#include "AircraftRecord.h"

void toJson(const Message& m, JsonValue& object, const AcarsLabelDict* labelDict, const AircraftInfoCache* cache) {
  object["timestamp"] = static_cast<uint32_t>(m.timestamp);
  object["id"] = static_cast<uint32_t>(m.id);
  object["mode"] = std::string(1, m.mode);
  object["station_family"] = m.station_family == 0 ? "SITA" : "ARINC";
  object["direction"] = m.direction != 0 ? "A2G" : "G2A";
  object["acknowledged"] = m.ack != Message::kNak;
  if (m.ack != Message::kNak) object["ack_direction"] = m.ack_direction != 0 ? "A2G" : "G2A";
  object["addr"] = m.addr;
  object["text"] = m.text;
  object["msgno"] = m.msgno;
  object["flightid"] = m.flightid;
  object["label"] = m.label;
  // Frequencies are unsigned Hz kept in a signed field.
  object["freq"] = static_cast<uint32_t>(m.freq);
  object["blockid"] = std::string(1, m.blockid);
  object["time"] = m.timeText();
  if (m.source == 1) {
    object["source"] = "NET";
    object["sourceId"] = m.sourceId;
  } else {
    object["source"] = "AIR";
  }
  if (m.levelDb && std::isfinite(*m.levelDb)) object["level"] = std::round(*m.levelDb * 10.0) / 10.0;
  if (labelDict != nullptr) {
    if (const AcarsLabelValue* label = labelDict->find(m.label)) object["label_descr"] = label->description;
  }
  // The aircraft record of `addr` (when the cache has one), completed from
  // the VRS data, adds its keys; a key already there is overwritten in place.
  bool known = false;
  const AircraftInfo record = aircraftRecordFor(m, cache, &known);
  if (known) record.toJson(object);
  if (m.vrs) {
    for (const auto& [name, value] : m.vrs->attributes) {
      if (!object.contains(name)) object[name] = value;
    }
  }
}
