// Arbitrary text as a URL: parsed or refused, never a crash; a parsed URL
// always has a host, a path starting with '/' and a port above 0.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "HttpUrl.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (const auto url = parseHttpUrl(text)) {
    if (url->host.empty() || url->path.empty() || url->path[0] != '/' || url->port == 0) std::abort();
  }
  base64Encode(text);
  return 0;
}
