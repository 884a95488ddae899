#pragma once
// The port a program under test reports in its log: the programs bind port 0
// and write "<prefix>listening on port N" (e.g. "Web server listening on port
// 8080", "outServer(SBS:0) listening on port 40123"), so a test never guesses
// a free port that another process could take first.

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

// N of the first line in `text` that holds `prefix` + "listening on port N",
// once that line is complete (its newline has arrived); 0 when N is not a
// port number; nullopt while there is no such complete line.
inline std::optional<uint16_t> listeningPort(std::string_view text, std::string_view prefix) {
  const std::string marker = std::string(prefix) + "listening on port ";
  const auto at = text.find(marker);
  if (at == std::string_view::npos) return std::nullopt;
  const auto end = text.find('\n', at);
  if (end == std::string_view::npos) return std::nullopt;
  const std::string number(text.substr(at + marker.size(), end - at - marker.size()));
  const unsigned long value = std::strtoul(number.c_str(), nullptr, 10);
  return value <= 65535 ? static_cast<uint16_t>(value) : 0;
}
