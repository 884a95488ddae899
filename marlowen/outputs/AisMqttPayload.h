#pragma once
// The MQTT message of one NMEA sentence: a JSON object with the AIS channel,
// the sentence and the signal level of its message in dB full scale,
// {"channel":"A","nmea":"!AIVDM,1,1,,A,...*5C","level":-23.4}. The
// sentence's line end is left out; a level not measured (NaN) is left out.

#include <limits>
#include <string>
#include <string_view>

std::string aisMqttPayload(char channel, std::string_view sentence,
                           float levelDb = std::numeric_limits<float>::quiet_NaN());
