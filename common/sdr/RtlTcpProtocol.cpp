/*
 * Encodes and decodes the rtl_tcp wire format: the server header, client commands, per-tuner gain
 * lists, and the host:port text used to connect.
 */
#include "RtlTcpProtocol.h"

#include <cstring>

namespace {

uint32_t bigEndian(const uint8_t* p) {
  // Most significant byte first: the bytes 00 00 01 02 give 258.
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

}  // namespace

std::optional<RtlTcpHeader> parseRtlTcpHeader(const uint8_t* data, std::size_t size) {
  // Fewer than 12 bytes or a wrong magic gives no header. The two fields follow the four magic
  // bytes, at offsets 4 and 8.
  if (data == nullptr || size < kRtlTcpHeaderBytes || std::memcmp(data, "RTL0", 4) != 0) return std::nullopt;
  return RtlTcpHeader{bigEndian(data + 4), bigEndian(data + 8)};
}

std::array<uint8_t, kRtlTcpCommandBytes> rtlTcpCommand(uint8_t command, uint32_t parameter) {
  // Command 0x01 with parameter 100000000 (hex 05F5E100) gives 01 05 F5 E1 00. A negative value
  // cast to uint32_t is sent as its two's complement.
  return {command, static_cast<uint8_t>(parameter >> 24), static_cast<uint8_t>(parameter >> 16),
          static_cast<uint8_t>(parameter >> 8), static_cast<uint8_t>(parameter)};
}

std::vector<int> rtlTcpTunerGains(uint32_t tunerType) {
  switch (tunerType) {
    case RTLSDR_TUNER_E4000:
      return {-10, 15, 40, 65, 90, 115, 140, 165, 190, 215, 240, 290, 340, 420};
    case RTLSDR_TUNER_FC0012:
      return {-99, -40, 71, 179, 192};
    case RTLSDR_TUNER_FC0013:
      return {-99, -73, -65, -63, -60, -58, -54, 58, 61, 63, 65, 67, 68, 70, 71, 179, 181, 182, 184, 186, 188, 191, 197};
    case RTLSDR_TUNER_R820T:
    case RTLSDR_TUNER_R828D:
      return {0,   9,   14,  27,  37,  77,  87,  125, 144, 157, 166, 197, 207, 229, 254,
              280, 297, 328, 338, 364, 372, 386, 402, 421, 434, 439, 445, 480, 496};
    default:
      return {0};
  }
}

std::optional<HostPort> parseHostPort(const std::string& text) {
  HostPort result;
  std::string port;
  if (!text.empty() && text.front() == '[') {
    const auto close = text.find(']');
    if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':') return std::nullopt;
    result.host = text.substr(1, close - 1);
    port = text.substr(close + 2);
  } else {
    const auto colon = text.find(':');
    // Without brackets, more than one colon is refused, so a bare IPv6 address must use the
    // bracket form.
    if (colon == std::string::npos || text.find(':', colon + 1) != std::string::npos) return std::nullopt;
    result.host = text.substr(0, colon);
    port = text.substr(colon + 1);
  }
  // Allowing at most five digits keeps value below 100000, so the sum below cannot overflow before
  // the range check.
  if (result.host.empty() || port.empty() || port.size() > 5) return std::nullopt;
  unsigned value = 0;
  for (const char c : port) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value == 0 || value > 65535) return std::nullopt;
  // The port is rewritten from its numeric value, so "[::1]:01234" yields port "1234".
  result.port = std::to_string(value);
  return result;
}
