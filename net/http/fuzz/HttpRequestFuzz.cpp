// Arbitrary bytes as a request head: found, parsed or refused, never a crash.
// A parsed path always starts with '/' (or is "*") and never climbs with "..".
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "HttpDate.h"
#include "HttpHeadParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const HeadScan scan = scanRequestHead(bytes);
  if (scan.state == HeadScan::State::kComplete && scan.length > bytes.size()) std::abort();
  const HeadParse parsed = parseRequestHead(bytes);
  if (parsed.error == HeadParse::Error::kNone) {
    const std::string& path = parsed.head.path;
    if (path != "*" && (path.empty() || path[0] != '/')) std::abort();
    if (path.find("/..") != std::string::npos || path.find("\\..") != std::string::npos) std::abort();
    if (parsed.head.headers.size() > kMaxRequestHeaders) std::abort();
  }
  parseHttpDate(bytes);
  return 0;
}
