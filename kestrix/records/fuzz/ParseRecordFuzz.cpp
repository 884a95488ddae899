// Any bytes as a network record: parseRecord must never crash, and an
// accepted record must format back into records of every kind.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string_view>

#include "RecordFormats.h"
#include "RecordParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view record(reinterpret_cast<const char*>(data), size);
  Message message;
  std::ostringstream errors;
  if (parseRecord(record, "fuzz", message, errors)) {
    (void)formatSbsLine(message);
    (void)formatKx2Line(message);
    (void)formatPpLine(message);
    (void)formatEsbsLine(message, static_cast<const AircraftInfoCache*>(nullptr));
  }
  return 0;
}
