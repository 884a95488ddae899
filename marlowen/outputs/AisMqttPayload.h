#pragma once
// The MQTT message of one NMEA sentence: a JSON object with the AIS channel
// and the sentence, {"channel":"A","nmea":"!AIVDM,1,1,,A,...*5C"}. The
// sentence's line end is left out.

#include <string>
#include <string_view>

std::string aisMqttPayload(char channel, std::string_view sentence);
