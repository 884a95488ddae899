#include "AisMqttPayload.h"

#include <cmath>
#include <cstdio>

namespace {

// NMEA sentences are printable ASCII; anything else is escaped all the same.
void appendJsonString(std::string& out, std::string_view text) {
  out += '"';
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte >= 0x7f) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
  out += '"';
}

}  // namespace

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
