#include "JsonRecordFormat.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>

#include "JsonString.h"
#include "KestrixVersion.h"

namespace {

// Writes the record straight into its line: a record goes to every json feed
// for every message, and building a document tree first costs more than the
// rest of the feed's work. It writes the document nlohmann's serializer
// writes for the same object (its tests compare the two), numbers in their
// shortest exact form.
class JsonLineWriter {
 public:
  explicit JsonLineWriter(std::string& out) : out_(out) { out_ += '{'; }
  void finish() { out_ += "}\n"; }

  void text(const char* key, std::string_view value) {
    this->key(key);
    quoted(value);
  }
  void character(const char* key, char value) { text(key, std::string_view(&value, 1)); }
  void integer(const char* key, long long value) {
    this->key(key);
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    out_.append(digits, result.ptr);
  }
  // Shortest decimal that reads back as `value`, always with a fraction
  // ("131.0"), never in exponent form for the magnitudes written here.
  void number(const char* key, double value) {
    this->key(key);
    char digits[400];
    const auto result = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed);
    const std::string_view written(digits, static_cast<std::size_t>(result.ptr - digits));
    out_ += written;
    if (written.find('.') == std::string_view::npos) out_ += ".0";
  }
  void boolean(const char* key, bool value) {
    this->key(key);
    out_ += value ? "true" : "false";
  }
  void raw(const char* key, std::string_view json) {
    this->key(key);
    out_ += json;
  }

 private:
  void key(const char* name) {
    if (!first_) out_ += ',';
    first_ = false;
    out_ += '"';
    out_ += name;
    out_ += "\":";
  }

  void quoted(std::string_view value) {
    if (isAscii(value)) {
      appendJsonString(out_, value);
    } else {
      // The library validates the UTF-8 and replaces what is not with U+FFFD.
      out_ += nlohmann::json(std::string(value)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
  }

  std::string& out_;
  bool first_ = true;
};

// Whole microseconds since the epoch as seconds; nothing for a special time.
bool receiveSeconds(const Message& m, double& seconds) {
  if (m.date.is_special() || m.timeOfDay.is_special()) return false;
  static const boost::posix_time::ptime epoch(boost::gregorian::date(1970, 1, 1));
  seconds = static_cast<double>((m.receivedAt() - epoch).total_microseconds()) / 1e6;
  return true;
}

const std::string& appObject() {
  static const std::string object = nlohmann::ordered_json{{"name", kKestrixName}, {"ver", kKestrixVersion}}.dump();
  return object;
}

}  // namespace

std::string formatJsonLine(const Message& m) {
  std::string line;
  line.reserve(256 + m.text.size());
  JsonLineWriter json(line);
  double seconds = 0;
  if (receiveSeconds(m, seconds)) json.number("timestamp", seconds);
  if (!m.stationId.empty()) json.text("station_id", m.stationId);
  if (m.channel >= 0) json.integer("channel", m.channel);
  // Frequencies are unsigned Hz kept in a signed field.
  if (m.freq != 0) json.number("freq", static_cast<double>(static_cast<uint32_t>(m.freq)) / 1e6);
  if (m.levelDb && std::isfinite(*m.levelDb)) json.number("level", std::round(*m.levelDb * 10.0) / 10.0);
  json.integer("error", m.correctedBits);
  if (m.mode != '\0') json.character("mode", m.mode);
  if (!m.label.empty()) json.text("label", m.label);
  if (m.blockid != '\0') json.character("block_id", m.blockid);
  if (m.ack == Message::kNak) {
    json.boolean("ack", false);
  } else if (m.ack != '\0') {
    json.character("ack", m.ack);
  }
  if (!m.addr.empty()) json.text("tail", m.addr);
  if (!m.flightid.empty()) json.text("flight", m.flightid);
  if (!m.msgno.empty()) json.text("msgno", m.msgno);
  if (!m.text.empty()) json.text("text", m.text);
  if (m.lastBlock) json.boolean("end", true);
  json.raw("app", appObject());
  json.finish();
  return line;
}
