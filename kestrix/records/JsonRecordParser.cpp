/*
 * Turns one json network record into a Message. parseJsonRecord trims the framer's trailing bytes,
 * bounds the nesting depth, parses with nlohmann::json and passes the object to readFields. The
 * small readers each return true when their key is absent and set `reason` on a wrong type or
 * range. Numbers go into optionals and are converted into the Message only after every key has
 * passed. String and character fields are written as they are read, so a refused record can leave
 * the message partly filled.
 */
#include "JsonRecordParser.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <limits>

#include "JsonNesting.h"
#include "RecordParser.h"

namespace {

using Json = nlohmann::json;

// Objects of other tools nest a few levels (decoded application data); deeper
// text is refused before it is parsed.
constexpr std::size_t kMaxRecordNesting = 8;
// The MHz bound times 10^6 still fits a uint32, so the Hz conversion below cannot overflow it.
constexpr double kMaxMegahertz = 4294.967295;         // 2^32 - 1 Hz
constexpr double kMaxTimestampSeconds = 4294967295.0;  // Unix time in 32 bits
constexpr double kMaxLevelMagnitudeDb = 1000.0;

// For example, fieldError("freq", "is not a number") gives: field "freq" is not a number.
std::string fieldError(const char* key, const char* what) {
  return std::string("field \"") + key + "\" " + what;
}

// Each reader leaves `reason` empty when the key is absent or fine.
const Json* find(const Json& object, const char* key) {
  // The pointer refers into `object` and stays valid only while that object lives.
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// Accepts integer and floating JSON numbers alike, read as double; both bounds are inclusive, so a
// level of -1000 passes and -1000.5 is refused.
bool readNumber(const Json& object, const char* key, double min, double max, std::optional<double>& out,
                std::string& reason) {
  const Json* value = find(object, key);
  if (value == nullptr) return true;
  if (!value->is_number()) {
    reason = fieldError(key, "is not a number");
    return false;
  }
  const double number = value->get<double>();
  if (!std::isfinite(number) || number < min || number > max) {
    reason = fieldError(key, "is out of range");
    return false;
  }
  out = number;
  return true;
}

// Only JSON integers pass: 3.0 is refused as not whole, and -1 or 2147483648 as out of range.
bool readCount(const Json& object, const char* key, std::optional<int32_t>& out, std::string& reason) {
  const Json* value = find(object, key);
  if (value == nullptr) return true;
  if (!value->is_number_integer()) {
    reason = fieldError(key, "is not a whole number");
    return false;
  }
  // Unsigned values above int64 are is_number_unsigned; both compare safely.
  if (value->is_number_unsigned() ? value->get<uint64_t>() > static_cast<uint64_t>(INT32_MAX)
                                  : (value->get<int64_t>() < 0 || value->get<int64_t>() > INT32_MAX)) {
    reason = fieldError(key, "is out of range");
    return false;
  }
  // The range check above keeps the value within 0 … INT32_MAX, so reading it as int64 and
  // narrowing loses nothing.
  out = static_cast<int32_t>(value->get<int64_t>());
  return true;
}

// The length is counted in bytes, so a label of one two-byte UTF-8 character already uses both
// places.
bool readText(const Json& object, const char* key, std::size_t maxLength, std::string& out, std::string& reason) {
  const Json* value = find(object, key);
  if (value == nullptr) return true;
  if (!value->is_string()) {
    reason = fieldError(key, "is not a string");
    return false;
  }
  const auto& text = value->get_ref<const std::string&>();
  if (text.size() > maxLength) {
    reason = fieldError(key, "is too long");
    return false;
  }
  out = text;
  return true;
}

bool readChar(const Json& object, const char* key, char& out, std::string& reason) {
  const Json* value = find(object, key);
  if (value == nullptr) return true;
  // Exactly one byte: a multi-byte UTF-8 character such as "é" has size 2 and is refused.
  if (!value->is_string() || value->get_ref<const std::string&>().size() != 1) {
    reason = fieldError(key, "is not a one-character string");
    return false;
  }
  out = value->get_ref<const std::string&>().front();
  return true;
}

bool readFields(const Json& object, Message& m, std::string& reason) {
  constexpr std::size_t kAnyLength = std::numeric_limits<std::size_t>::max();
  // Presence is tested first so a missing mode gets its own reason; its type is checked by
  // readChar below.
  if (find(object, "mode") == nullptr) {
    reason = "field \"mode\" is missing";
    return false;
  }
  std::optional<double> timestamp, freq, level;
  std::optional<int32_t> channel, error;
  // The chain stops at the first failing key, so `reason` names that key and later keys are not
  // read.
  if (!readNumber(object, "timestamp", 0.0, kMaxTimestampSeconds, timestamp, reason) ||
      !readNumber(object, "freq", 0.0, kMaxMegahertz, freq, reason) ||
      !readNumber(object, "level", -kMaxLevelMagnitudeDb, kMaxLevelMagnitudeDb, level, reason) ||
      !readCount(object, "channel", channel, reason) || !readCount(object, "error", error, reason) ||
      !readChar(object, "mode", m.mode, reason) || !readChar(object, "block_id", m.blockid, reason) ||
      !readText(object, "label", 2, m.label, reason) || !readText(object, "station_id", kAnyLength, m.stationId, reason) ||
      !readText(object, "tail", kAnyLength, m.addr, reason) ||
      !readText(object, "flight", kAnyLength, m.flightid, reason) ||
      !readText(object, "msgno", kAnyLength, m.msgno, reason) || !readText(object, "text", kAnyLength, m.text, reason)) {
    return false;
  }
  // false marks a NAK; true, numbers and longer strings all fall to readChar, whose reason is
  // replaced by one naming both accepted forms.
  if (const Json* ack = find(object, "ack")) {
    if (ack->is_boolean() && !ack->get<bool>()) {
      m.ack = Message::kNak;
    } else if (!readChar(object, "ack", m.ack, reason)) {
      reason = fieldError("ack", "is neither a one-character string nor false");
      return false;
    }
  }
  if (const Json* end = find(object, "end")) {
    if (!end->is_boolean()) {
      reason = fieldError("end", "is not true or false");
      return false;
    }
    m.lastBlock = end->get<bool>();
  }

  // Rounded to whole microseconds from the epoch; a timestamp of 1.5 gives 1970-01-01 with time of
  // day 00:00:01.5.
  if (timestamp) {
    static const boost::posix_time::ptime epoch(boost::gregorian::date(1970, 1, 1));
    const auto received = epoch + boost::posix_time::microseconds(std::llround(*timestamp * 1e6));
    m.date = received.date();
    m.timeOfDay = received.time_of_day();
  }
  // For example 131.55 becomes 131550000 Hz; values above INT32_MAX Hz are kept as the same bits
  // in the signed field.
  if (freq) m.freq = static_cast<int32_t>(static_cast<uint32_t>(std::llround(*freq * 1e6)));
  if (level) m.levelDb = static_cast<float>(*level);
  if (channel) m.channel = *channel;
  if (error) m.correctedBits = *error;
  return true;
}

}  // namespace

bool parseJsonRecord(std::string_view record, const std::string& sourceName, Message& m, std::string& reason) {
  // CR, LF and NUL are stripped in any mixture, so a line written with CR LF or followed by NUL
  // bytes reads the same.
  while (!record.empty() && (record.back() == '\n' || record.back() == '\r' || record.back() == '\0')) {
    record.remove_suffix(1);
  }
  if (record.empty()) {
    reason = "empty record";
    return false;
  }
  // Checked on the raw text before parsing, so deeply nested input is refused without being
  // parsed.
  if (!jsonNestingWithin(record, kMaxRecordNesting)) {
    reason = "JSON nested too deeply";
    return false;
  }
  Json object;
  try {
    object = Json::parse(record);
  } catch (const Json::parse_error& e) {
    reason = "not valid JSON at byte " + std::to_string(e.byte);
    return false;
  } catch (const Json::out_of_range&) {
    // A number beyond what a double holds (1e400): the parser throws this
    // one, not a parse error.
    reason = "a number too large for a double";
    return false;
  }
  // Valid JSON that is an array, string, number or literal at top level is refused here.
  if (!object.is_object()) {
    reason = "not a JSON object";
    return false;
  }
  if (!readFields(object, m, reason)) return false;

  // Runs after readFields because m.text is only filled there.
  for (char& c : m.text) {
    if (static_cast<unsigned char>(c) < 0x20 && c != '\r' && c != '\n') c = '?';
  }
  // Source 1 is the value toJson writes as "NET".
  m.source = 1;
  m.sourceId = sourceName;
  // Must follow readFields: the derived fields come from the mode, block id and ack just read.
  record_detail::setNetworkDerivedFields(m);
  return true;
}
