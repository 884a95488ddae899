/*
 * Reads the comma-separated sbs and kx2 network records back into a Message. The string-reason
 * parseRecord does the work. It trims terminators, splits the record at commas into views, checks
 * the field count and frequency, and copies fields 2 to 9 and the text. The stream overload
 * reports only the too-few-fields case, and the plain overload sends that report to std::cerr.
 * setNetworkDerivedFields, also used by the JSON parser, derives family and directions from mode,
 * block id and ack.
 */
#include "RecordParser.h"

#include <charconv>
#include <cmath>
#include <iostream>
#include <vector>

namespace {

constexpr std::size_t kMinimumFields = 10;
constexpr const char* kTooFewFields = "fewer than 10 fields";
constexpr double kMaximumMegahertz = 4294.967295;  // 2^32 - 1 Hz

// C-locale character classes, independent of the process locale.
bool isAsciiUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool isAsciiLower(char c) { return c >= 'a' && c <= 'z'; }
bool isAsciiLetter(char c) { return isAsciiUpper(c) || isAsciiLower(c); }
bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// An empty field gives '\0'.
char firstChar(std::string_view field) { return field.empty() ? '\0' : field.front(); }

}  // namespace

// The sign is taken off by hand because from_chars refuses a leading '+'; a second sign ("+-1") is
// refused, a minus passes only for zero, exponents such as "1e2" give 100 MHz, and the product is
// truncated, clamped at 4294967295 Hz.
bool parseRecordFrequency(std::string_view field, uint32_t& hz) {
  bool negative = false;
  if (!field.empty() && (field.front() == '+' || field.front() == '-')) {
    negative = field.front() == '-';
    field.remove_prefix(1);
  }
  if (field.empty() || field.front() == '+' || field.front() == '-') return false;
  double mhz = 0.0;
  const char* end = field.data() + field.size();
  const auto result = std::from_chars(field.data(), end, mhz, std::chars_format::general);
  if (result.ec != std::errc() || result.ptr != end) return false;
  if (!std::isfinite(mhz) || mhz > kMaximumMegahertz) return false;
  if (negative && mhz != 0.0) return false;
  const double product = mhz * 1000000.0;
  hz = product >= 4294967295.0 ? 4294967295u : static_cast<uint32_t>(product);
  return true;
}

bool parseRecord(std::string_view record, const std::string& sourceName, Message& m, std::ostream& errors) {
  std::string reason;
  if (parseRecord(record, sourceName, m, reason)) return true;
  // Compares text with the constant, so only the too-few-fields case is reported; a bad frequency
  // stays silent.
  if (reason == kTooFewFields) errors << "message rejected" << std::endl;
  return false;
}

// NUL bytes go before CR and LF so the kx2 ending CR LF NUL NUL is removed completely.
bool parseRecord(std::string_view record, const std::string& sourceName, Message& m, std::string& reason) {
  while (!record.empty() && record.back() == '\0') record.remove_suffix(1);
  while (!record.empty() && (record.back() == '\r' || record.back() == '\n')) record.remove_suffix(1);

  std::vector<std::string_view> fields;
  fields.reserve(16);
  std::size_t start = 0;
  // Every comma splits, so n commas give n + 1 fields and a trailing comma adds an empty field;
  // the views point into `record`.
  for (;;) {
    const std::size_t comma = record.find(',', start);
    if (comma == std::string_view::npos) {
      fields.push_back(record.substr(start));
      break;
    }
    fields.push_back(record.substr(start, comma - start));
    start = comma + 1;
  }
  if (fields.size() < kMinimumFields) {
    reason = kTooFewFields;
    return false;
  }

  uint32_t hz = 0;
  if (!parseRecordFrequency(fields[2], hz)) {
    reason = "bad frequency";
    return false;
  }

  // Hz above INT32_MAX are kept as the same bits in the signed field.
  m.freq = static_cast<int32_t>(hz);
  m.mode = firstChar(fields[3]);
  m.addr.assign(fields[4]);
  m.ack = firstChar(fields[5]);
  m.label.assign(fields[6]);
  m.blockid = firstChar(fields[7]);
  m.msgno.assign(fields[8]);
  m.flightid.assign(fields[9]);
  m.text.clear();
  // Field 10 exists only with at least ten commas; its offset in `record` gives the start of the
  // text, so later commas stay in the text.
  if (fields.size() > kMinimumFields) {
    // Everything after the tenth comma is the text, commas included.
    const std::size_t textStart = static_cast<std::size_t>(fields[10].data() - record.data());
    m.text.assign(record.substr(textStart));
    for (char& c : m.text) {
      if (static_cast<unsigned char>(c) < 0x20 && c != '\r' && c != '\n') c = '?';
    }
  }
  m.source = 1;
  m.sourceId = sourceName;

  record_detail::setNetworkDerivedFields(m);
  return true;
}

void record_detail::setNetworkDerivedFields(Message& m) {
  // A letter mode gives family 0 and a direction from its case ('A' gives 1, 'a' gives 0); any
  // other mode gives family 1 and takes the direction from whether the block id is a digit. A
  // digit ack gives ack direction 0, any other non-NAK ack gives 1.
  m.station_family = isAsciiLetter(m.mode) ? 0 : 1;
  if (isAsciiLetter(m.mode)) {
    m.direction = isAsciiUpper(m.mode) ? 1 : 0;
  } else {
    m.direction = isAsciiDigit(m.blockid) ? 1 : 0;
  }
  if (m.ack != Message::kNak) m.ack_direction = isAsciiDigit(m.ack) ? 0 : 1;
}

bool parseRecord(std::string_view record, const std::string& sourceName, Message& message) {
  return parseRecord(record, sourceName, message, std::cerr);
}
