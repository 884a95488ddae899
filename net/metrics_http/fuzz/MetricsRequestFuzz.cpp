// Raw bytes as a request head to the metrics listener, in two pieces (the
// first byte says where to split): the parser and the answer built from it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "MetricsHttpAnswer.h"
#include "MetricsRequestParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::size_t split = std::min<std::size_t>(data[0], bytes.size());
  MetricsRequestParser parser;
  parser.feed(bytes.substr(0, split));
  parser.feed(bytes.substr(split));
  if (parser.result() != MetricsRequestParser::Result::NeedMore) {
    const std::string answer = metricsHttpAnswer(parser, [] { return std::string("a 1\n"); });
    if (answer.rfind("HTTP/1.1 ", 0) != 0) __builtin_trap();
  }
  return 0;
}
