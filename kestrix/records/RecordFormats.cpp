/*
 * Writes messages as the text records of the feeds and the CSV log. The sbs, kx2 and esbs lines
 * share ten leading columns, built from the record_detail date, clock and megahertz writers. The
 * pp line has its own dot-padded layout, and json is produced by formatJsonLine. Esbs adds
 * aircraft columns gathered by esbsAircraftColumns and VRS attributes read from the message.
 * formatFeedRecord picks the writer for a feed and falls back to kx2.
 */
#include "RecordFormats.h"

#include <boost/date_time/gregorian/gregorian.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>

#include <charconv>
#include <cstdint>

#include "AircraftRecord.h"
#include "JsonRecordFormat.h"

namespace {

// Indexed by month minus one in appendDate; boost months run 1 to 12.
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Pads to two digits ("7" becomes "07"), clamps negatives to "00" and writes 100 or more in full,
// as for hour counts of long durations.
void appendTwoDigits(std::string& out, long long value) {
  if (value < 0) value = 0;
  if (value >= 100) {
    out += std::to_string(value);
    return;
  }
  out += static_cast<char>('0' + value / 10);
  out += static_cast<char>('0' + value % 10);
}

// Text with CR and LF replaced by one space each (the sbs and pp text column).
void appendSanitised(std::string& out, const std::string& text) {
  // Only the bytes appended here are scanned, so earlier columns are left as they are.
  const std::size_t start = out.size();
  out += text;
  for (std::size_t i = start; i < out.size(); ++i) {
    if (out[i] == '\r' || out[i] == '\n') out[i] = ' ';
  }
}

// Columns 1 to 10 of sbs, kx2 and esbs, each followed by a comma.
void appendCommonColumns(std::string& out, const Message& m) {
  // Fields are written without quoting or escaping; each column ends in a comma, so the text
  // follows directly.
  record_detail::appendDate(out, m.date);
  out += ',';
  record_detail::appendClock(out, m.timeOfDay);
  out += ',';
  record_detail::appendMegahertz(out, m.freq);
  out += ',';
  out += m.mode;
  out += ',';
  out += m.addr;
  out += ',';
  out += m.ack;
  out += ',';
  out += m.label;
  out += ',';
  out += m.blockid;
  out += ',';
  out += m.msgno;
  out += ',';
  out += m.flightid;
  out += ',';
}

// Right aligned on '.' to `width`, never cut.
void appendPadded(std::string& out, const std::string& value, std::size_t width) {
  // For example, addr "N123" at width 7 becomes "...N123"; "ABCDEFGH" is written whole.
  if (value.size() < width) out.append(width - value.size(), '.');
  out += value;
}

// Without VRS data nothing is written, leaving an empty column between the commas.
void appendVrs(std::string& out, const Message& m, const char* name) {
  if (m.vrs) out += m.vrs->attribute(name);
}

}  // namespace

namespace record_detail {

void appendDate(std::string& out, const boost::gregorian::date& date) {
  // Special dates have no year or month, so boost's own text is written instead.
  if (date.is_special()) {
    out += boost::gregorian::to_simple_string(date);
    return;
  }
  char digits[8];
  const auto year = std::to_chars(digits, digits + sizeof digits, static_cast<int>(date.year()));
  out.append(digits, year.ptr);
  out += '-';
  out += kMonths[date.month() - 1];
  out += '-';
  appendTwoDigits(out, date.day());
}

void appendClock(std::string& out, const boost::posix_time::time_duration& time) {
  if (time.is_special()) {
    out += boost::posix_time::to_simple_string(time);
    return;
  }
  // Hours above 99 are written in full by appendTwoDigits rather than wrapped.
  appendTwoDigits(out, time.hours());
  out += ':';
  appendTwoDigits(out, time.minutes());
  out += ':';
  appendTwoDigits(out, time.seconds());
}

// For example, 131550000 Hz gives "131.550"; a negative stored value such as -1 reads as
// 4294967295 Hz and gives "4294.967".
void appendMegahertz(std::string& out, int32_t hz) {
  // Frequencies are unsigned Hz kept in a signed field; to_chars is
  // independent of the process locale.
  const double mhz = static_cast<double>(static_cast<uint32_t>(hz)) / 1000000.0;
  char digits[32];
  const auto result = std::to_chars(digits, digits + sizeof digits, mhz, std::chars_format::fixed, 3);
  out.append(digits, result.ptr);
}

}  // namespace record_detail

// Exact bytes only: "SBS" or " sbs" give no format.
std::optional<FeedFormat> feedFormatFromTag(std::string_view tag) {
  if (tag == "sbs") return FeedFormat::Sbs;
  if (tag == "kx2") return FeedFormat::Kx2;
  if (tag == "pp") return FeedFormat::Pp;
  if (tag == "esbs") return FeedFormat::Esbs;
  if (tag == "json") return FeedFormat::Json;
  return std::nullopt;
}

// Esbs breaks out of the switch and shares the "" of the final return.
const char* feedFormatDisplayTag(FeedFormat format) {
  switch (format) {
    case FeedFormat::Sbs:
      return "SBS";
    case FeedFormat::Kx2:
      return "KX2";
    case FeedFormat::Pp:
      return "PP";
    case FeedFormat::Json:
      return "JSON";
    case FeedFormat::Esbs:
      break;
  }
  return "";
}

std::string formatSbsLine(const Message& m) {
  std::string out;
  out.reserve(64 + m.text.size());
  appendCommonColumns(out, m);
  appendSanitised(out, m.text);
  out += "\r\n";
  return out;
}

std::string formatKx2Line(const Message& m) {
  std::string out;
  out.reserve(64 + m.text.size());
  appendCommonColumns(out, m);
  // Unlike sbs, CR and LF inside the text stay raw; the two NUL bytes follow the CR LF.
  out += m.text;
  out += "\r\n";
  out += '\0';
  out += '\0';
  return out;
}

std::string formatPpLine(const Message& m) {
  std::string out;
  out.reserve(48 + m.text.size());
  out += "AC";
  out += m.mode;
  out += ' ';
  appendPadded(out, m.addr, 7);
  out += ' ';
  // The NAK value is shown as '!' in pp; any other ack is written as its character.
  out += m.ack == Message::kNak ? '!' : m.ack;
  out += ' ';
  appendPadded(out, m.label, 2);
  out += ' ';
  out += m.blockid;
  out += ' ';
  appendPadded(out, m.msgno, 4);
  out += ' ';
  appendPadded(out, m.flightid, 6);
  out += ' ';
  appendSanitised(out, m.text);
  // The pp line has no terminator.
  return out;
}

EsbsAircraftColumns esbsAircraftColumns(const Message& m, const AircraftInfoCache* cache) {
  // Each unknown value becomes an empty string, so every esbs line has the same number of columns.
  const AircraftInfo info = aircraftRecordFor(m, cache);
  EsbsAircraftColumns columns;
  columns.icao_flightid = info.icao_flightid.value_or("");
  columns.modes = info.modes.value_or("");
  columns.country = info.country.value_or("");
  columns.vendor = info.vendor.value_or("");
  columns.ftype = info.ftype.value_or("");
  columns.stype = info.stype.value_or("");
  columns.cn = info.cn.value_or("");
  columns.ybuilt = info.ybuilt.value_or("");
  columns.carrier_descr = info.carrier_descr.value_or("");
  columns.route = info.route.value_or("");
  return columns;
}

std::string formatEsbsLine(const Message& m, const EsbsAircraftColumns& a) {
  std::string out;
  out.reserve(160 + m.text.size());
  appendCommonColumns(out, m);
  out += a.icao_flightid;
  out += ',';
  appendVrs(out, m, "Sqk");
  out += ',';
  // This order gives columns 13 to 21 of the extended line.
  for (const std::string* column :
       {&a.modes, &a.country, &a.vendor, &a.ftype, &a.stype, &a.cn, &a.ybuilt, &a.carrier_descr, &a.route}) {
    out += *column;
    out += ',';
  }
  // Latitude, longitude, track, altitude, speed and vertical speed, each empty without VRS data.
  for (const char* name : {"Lat", "Long", "Trak", "Alt", "Spd", "Vsi"}) {
    appendVrs(out, m, name);
    out += ',';
  }
  out += m.text;
  out += "\r\n";
  return out;
}

std::string formatEsbsLine(const Message& m, const AircraftInfoCache* cache) {
  return formatEsbsLine(m, esbsAircraftColumns(m, cache));
}

// Kx2, Esbs and any value outside the enumerators reach the kx2 writer after the switch.
std::string formatFeedRecord(const Message& m, FeedFormat format) {
  switch (format) {
    case FeedFormat::Sbs:
      return formatSbsLine(m);
    case FeedFormat::Pp:
      return formatPpLine(m);
    case FeedFormat::Json:
      return formatJsonLine(m);
    case FeedFormat::Kx2:
    case FeedFormat::Esbs:
      break;
  }
  return formatKx2Line(m);
}
