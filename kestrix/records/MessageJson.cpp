#include "MessageJson.h"

#include <charconv>
#include <cmath>
#include <string>

#include "AircraftRecord.h"

namespace {

using boost::property_tree::ptree;

// Sets `key` (taken literally: no path splitting at '.') to `value`.
void setKey(ptree& tree, const std::string& key, const std::string& value) {
  const auto it = tree.find(key);
  if (it != tree.not_found()) {
    it->second.data() = value;
  } else {
    tree.push_back(ptree::value_type(key, ptree(value)));
  }
}

// dB with one decimal, whatever the process locale.
std::string decibelText(float db) {
  char digits[32];
  const auto result = std::to_chars(digits, digits + sizeof digits, static_cast<double>(db), std::chars_format::fixed, 1);
  return std::string(digits, result.ptr);
}

}  // namespace

void toJson(const Message& m, ptree& tree, const AcarsLabelDict* labelDict, const AircraftInfoCache* cache) {
  setKey(tree, "timestamp", std::to_string(static_cast<uint32_t>(m.timestamp)));
  setKey(tree, "id", std::to_string(static_cast<uint32_t>(m.id)));
  setKey(tree, "mode", std::string(1, m.mode));
  setKey(tree, "station_family", m.station_family == 0 ? "SITA" : "ARINC");
  setKey(tree, "direction", m.direction != 0 ? "A2G" : "G2A");
  if (m.ack == Message::kNak) {
    setKey(tree, "acknowledged", "false");
  } else {
    setKey(tree, "acknowledged", "true");
    setKey(tree, "ack_direction", m.ack_direction != 0 ? "A2G" : "G2A");
  }
  setKey(tree, "addr", m.addr);
  setKey(tree, "text", m.text);
  setKey(tree, "msgno", m.msgno);
  setKey(tree, "flightid", m.flightid);
  setKey(tree, "label", m.label);
  setKey(tree, "freq", std::to_string(static_cast<uint32_t>(m.freq)));
  setKey(tree, "blockid", std::string(1, m.blockid));
  setKey(tree, "time", m.timeText());
  if (m.source == 1) {
    setKey(tree, "source", "NET");
    setKey(tree, "sourceId", m.sourceId);
  } else {
    setKey(tree, "source", "AIR");
  }
  if (m.levelDb && std::isfinite(*m.levelDb)) setKey(tree, "level", decibelText(*m.levelDb));
  if (labelDict != nullptr) {
    if (const AcarsLabelValue* label = labelDict->find(m.label)) setKey(tree, "label_descr", label->description);
  }
  // The aircraft record of `addr` (when the cache has one), completed from
  // the VRS data, adds its keys; a key already there is overwritten in place.
  bool known = false;
  const AircraftInfo record = aircraftRecordFor(m, cache, &known);
  if (known) record.toJson(tree);
  if (m.vrs) {
    for (const auto& [name, value] : m.vrs->attributes) {
      if (tree.find(name) == tree.not_found()) tree.push_back(ptree::value_type(name, ptree(value)));
    }
  }
}
