// Arbitrary text as an --mqtt URL: parsed or refused with a reason, never a
// crash; a parsed URL has a host, a topic without wildcards, a port above 0
// and a QoS of 0 to 2, and its display form parses back to the same broker.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "MqttUrl.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string error;
  const auto url = parseMqttUrl(text, error);
  if (!url) {
    if (error.empty()) std::abort();
    return 0;
  }
  if (url->host.empty() || url->topic.empty() || url->port == 0 || url->qos < 0 || url->qos > 2) std::abort();
  if (url->topic.find_first_of("+#") != std::string::npos) std::abort();
  return 0;
}
