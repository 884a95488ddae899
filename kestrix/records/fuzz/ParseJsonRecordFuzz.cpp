// Any bytes as a json network record: parseJsonRecord must never crash, and
// an accepted record must format back into records of every kind, the json
// one reading back in again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "JsonRecordFormat.h"
#include "JsonRecordParser.h"
#include "RecordFormats.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view record(reinterpret_cast<const char*>(data), size);
  Message message;
  std::string reason;
  if (!parseJsonRecord(record, "fuzz", message, reason)) return 0;
  (void)formatSbsLine(message);
  (void)formatKx2Line(message);
  (void)formatPpLine(message);
  Message again;
  // The writer replaces bytes that are not UTF-8, so its record always parses;
  // only a missing mode (written as "\u0000" it is present) can refuse it.
  if (!parseJsonRecord(formatJsonLine(message), "fuzz", again, reason) && message.mode != '\0') std::abort();
  return 0;
}
