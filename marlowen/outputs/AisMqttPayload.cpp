/*
 * Builds the JSON text by hand: trailing CR and LF are stripped, channel and sentence are escaped
 * through appendJsonString, and only a finite level is written, with one decimal.
 */
#include "AisMqttPayload.h"

#include <cmath>
#include <cstdio>

#include "JsonString.h"

std::string aisMqttPayload(char channel, std::string_view sentence, float levelDb) {
  while (!sentence.empty() && (sentence.back() == '\n' || sentence.back() == '\r')) sentence.remove_suffix(1);
  std::string out = "{\"channel\":";
  appendJsonString(out, std::string_view(&channel, 1));
  out += ",\"nmea\":";
  appendJsonString(out, sentence);
  if (std::isfinite(levelDb)) {
    char level[32];
    std::snprintf(level, sizeof level, ",\"level\":%.1f", static_cast<double>(levelDb));
    out += level;
  }
  out += '}';
  return out;
}
