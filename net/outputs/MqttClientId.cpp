/*
 * Derives a station's MQTT identity: the host name as default station id, and one client id per
 * broker index.
 */
#include "MqttClientId.h"

#include <unistd.h>

#include <array>

std::string hostName() {
  std::array<char, 256> name{};
  // Passing size()-1 leaves the zeroed last byte alone, so a truncated name still ends in NUL.
  if (::gethostname(name.data(), name.size() - 1) != 0 || name[0] == '\0') return "station";
  return name.data();
}

std::string mqttClientId(const std::string& program, const std::string& stationId, std::size_t index) {
  std::string id = program + "-" + stationId;
  if (index > 0) id += "-" + std::to_string(index + 1);
  return id;
}
