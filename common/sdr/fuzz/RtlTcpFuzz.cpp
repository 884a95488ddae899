// What an rtl_tcp server and the --rtltcp option hand over: the 12-byte
// header and the "host:port" text.
#include "RtlTcpProtocol.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (const auto header = parseRtlTcpHeader(data, size)) {
    if (rtlTcpTunerGains(header->tunerType).empty()) __builtin_trap();
  }
  if (const auto address = parseHostPort(std::string(reinterpret_cast<const char*>(data), size))) {
    if (address->host.empty() || address->port.empty()) __builtin_trap();
  }
  return 0;
}
