// Any byte stream, cut into receives of any size, through a framer of either
// format: no crash, and the buffer never holds more than the limit plus one
// receive.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <vector>

#include "LineFramer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = [] {
    std::cerr.rdbuf(nullptr);  // "message rejected" for every short record
    return true;
  }();
  (void)quiet;
  if (size < 2) return 0;
  LineFramer framer;
  framer.setFormat((data[0] & 1) != 0 ? FeedFormat::Kx2 : FeedFormat::Sbs);
  framer.setSourceName("fuzz");
  const std::size_t chunk = 1 + data[1] % 64;
  std::vector<Message> out;
  for (std::size_t at = 2; at < size; at += chunk) {
    const std::size_t count = std::min(chunk, size - at);
    framer.push(reinterpret_cast<const char*>(data + at), count, out);
    if (framer.buffered() > LineFramer::kBufferLimit + chunk) std::abort();
  }
  return 0;
}
