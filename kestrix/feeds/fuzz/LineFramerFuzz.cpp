// Any byte stream, cut into receives of any size, through a framer of any
// input format (sbs, kx2, json), as a stream or as datagrams: no crash, and
// the buffer never holds more than the limit plus one receive.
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
  const FeedFormat formats[] = {FeedFormat::Sbs, FeedFormat::Kx2, FeedFormat::Json};
  framer.setFormat(formats[data[0] % 3]);
  framer.setSourceName("fuzz");
  const std::size_t chunk = 1 + data[1] % 64;
  std::vector<Message> out;
  for (std::size_t at = 2; at < size; at += chunk) {
    const std::size_t count = std::min(chunk, size - at);
    const char* bytes = reinterpret_cast<const char*>(data + at);
    // A selector with its top bit set frames each receive as a UDP datagram.
    if ((data[0] & 0x80) != 0) {
      framer.pushDatagram(bytes, count, out);
    } else {
      framer.push(bytes, count, out);
    }
    if (framer.buffered() > LineFramer::kBufferLimit + chunk) std::abort();
  }
  return 0;
}
