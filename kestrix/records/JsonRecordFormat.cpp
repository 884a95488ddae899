#include "JsonRecordFormat.h"

#include <nlohmann/json.hpp>

#include <cmath>

#include "KestrixVersion.h"

namespace {

using Json = nlohmann::ordered_json;

// Whole microseconds since the epoch as seconds; nothing for a special time.
bool receiveSeconds(const Message& m, double& seconds) {
  if (m.date.is_special() || m.timeOfDay.is_special()) return false;
  static const boost::posix_time::ptime epoch(boost::gregorian::date(1970, 1, 1));
  seconds = static_cast<double>((m.receivedAt() - epoch).total_microseconds()) / 1e6;
  return true;
}

void putText(Json& object, const char* key, const std::string& value) {
  if (!value.empty()) object[key] = value;
}

void putChar(Json& object, const char* key, char value) {
  if (value != '\0') object[key] = std::string(1, value);
}

}  // namespace

std::string formatJsonLine(const Message& m) {
  Json object = Json::object();
  double seconds = 0;
  if (receiveSeconds(m, seconds)) object["timestamp"] = seconds;
  putText(object, "station_id", m.stationId);
  if (m.channel >= 0) object["channel"] = m.channel;
  // Frequencies are unsigned Hz kept in a signed field.
  if (m.freq != 0) object["freq"] = static_cast<double>(static_cast<uint32_t>(m.freq)) / 1e6;
  if (m.levelDb && std::isfinite(*m.levelDb)) object["level"] = std::round(*m.levelDb * 10.0) / 10.0;
  object["error"] = m.correctedBits;
  putChar(object, "mode", m.mode);
  putText(object, "label", m.label);
  putChar(object, "block_id", m.blockid);
  if (m.ack == Message::kNak) {
    object["ack"] = false;
  } else {
    putChar(object, "ack", m.ack);
  }
  putText(object, "tail", m.addr);
  putText(object, "flight", m.flightid);
  putText(object, "msgno", m.msgno);
  putText(object, "text", m.text);
  if (m.lastBlock) object["end"] = true;
  object["app"] = Json{{"name", kKestrixName}, {"ver", kKestrixVersion}};
  std::string line = object.dump(-1, ' ', false, Json::error_handler_t::replace);
  line += '\n';
  return line;
}
