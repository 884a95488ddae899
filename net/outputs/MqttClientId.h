#pragma once
// Who a station is to an MQTT broker.

#include <cstddef>
#include <string>

// The machine's host name ("station" when it cannot be read): the default
// station id.
std::string hostName();

// The client id of the n-th (from 0) --mqtt broker of a station:
// "<program>-<station>", then "<program>-<station>-2" ..., so two URLs naming
// the same broker do not push each other off it.
std::string mqttClientId(const std::string& program, const std::string& stationId, std::size_t index);
