#pragma once
// The rtl_tcp protocol (the server of Debian's rtl-sdr package), as far as a
// receiver needs it.
//
// Server to client: a 12-byte header, "RTL0", the tuner type and the number of
// tuner gains (both 32-bit big-endian), then the samples: unsigned 8-bit I/Q
// pairs, as rtl_sdr writes them, for as long as the connection lasts.
// Client to server: 5-byte commands, a command byte and a 32-bit big-endian
// parameter (0x01 frequency Hz, 0x02 sample rate, 0x03 gain mode (1 manual),
// 0x04 gain in tenths of dB, 0x05 frequency correction ppm, 0x08 AGC, ...).

#include <rtl-sdr.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct RtlTcpHeader {
  uint32_t tunerType = 0;  // librtlsdr's enum rtlsdr_tuner
  uint32_t gainCount = 0;
};

constexpr std::size_t kRtlTcpHeaderBytes = 12;
constexpr std::size_t kRtlTcpCommandBytes = 5;

// The header, or nothing when the bytes do not start with "RTL0".
std::optional<RtlTcpHeader> parseRtlTcpHeader(const uint8_t* data, std::size_t size);

std::array<uint8_t, kRtlTcpCommandBytes> rtlTcpCommand(uint8_t command, uint32_t parameter);

// The gains (tenths of dB) librtlsdr offers for a tuner type; {0} when unknown.
std::vector<int> rtlTcpTunerGains(uint32_t tunerType);

// "host:port" (an IPv6 address in brackets: "[::1]:1234"), port 1 to 65535.
struct HostPort {
  std::string host;
  std::string port;
};
std::optional<HostPort> parseHostPort(const std::string& text);
