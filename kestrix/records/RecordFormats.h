#pragma once
// The text records in which messages leave the program: sbs, kx2, pp and the
// extended sbs of the CSV log. Each writer is a pure function of the message
// and produces its record byte for byte; none of them fails.

#include <optional>
#include <string>
#include <string_view>

#include "Message.h"

class AircraftInfoCache;

// Record format of a feed or file output; the codes are stable.
enum class FeedFormat : int {
  Sbs = 0,   // "sbs": comma separated, CR LF
  Kx2 = 1,   // "kx2": as sbs with the raw text, CR LF and two NUL bytes
  Pp = 2,    // "pp": the PlanePlotter line, no terminator
  Esbs = 3,  // "esbs": extended sbs in the CSV log; kx2 on network outputs
  Json = 4,  // "json": one JSON object per line (JsonRecordFormat.h)
};

// The tag of an option value ("sbs", "kx2", "pp", "esbs", "json"; exact, case
// sensitive), or nothing.
std::optional<FeedFormat> feedFormatFromTag(std::string_view tag);

// "SBS", "KX2", "PP", "JSON", and "" for esbs (the tag shown in feed names).
const char* feedFormatDisplayTag(FeedFormat format);

// date,clock,freq,mode,addr,ack,label,blockid,msgno,flightid,text CR LF; CR and
// LF inside the text become spaces. No quoting: commas are written as is.
std::string formatSbsLine(const Message& message);

// As sbs but the text is kept raw (CR and LF included); ends in CR LF NUL NUL.
std::string formatKx2Line(const Message& message);

// "AC<mode> <addr> <ack> <label> <blockid> <msgno> <flightid> <text>" with the
// fields right aligned on '.' to 7, 1, 2, 1, 4 and 6 characters (never cut);
// a NAK acknowledgement is written '!'. No line terminator.
std::string formatPpLine(const Message& message);

// The aircraft columns of the extended sbs line (11 and 13 to 21); an unknown
// value is an empty column.
struct EsbsAircraftColumns {
  std::string icao_flightid;
  std::string modes;
  std::string country;
  std::string vendor;
  std::string ftype;
  std::string stype;
  std::string cn;
  std::string ybuilt;
  std::string carrier_descr;
  std::string route;
};

// What the program knows about the message's aircraft: the cache's record for
// `addr` (when a cache is given and has one), completed from the message's
// Virtual Radar Server data without overwriting known values.
EsbsAircraftColumns esbsAircraftColumns(const Message& message, const AircraftInfoCache* cache);

// The 28 columns of the CSV log's extended form, ending in CR LF: sbs columns
// 1 to 10, icao_flightid, squawk, modes, country, vendor, ftype, stype, cn,
// ybuilt, carrier_descr, route, latitude, longitude, track, altitude, speed,
// vertical speed, then the raw text.
std::string formatEsbsLine(const Message& message, const EsbsAircraftColumns& aircraft);
std::string formatEsbsLine(const Message& message, const AircraftInfoCache* cache);

// The record an output feed sends for `format`: sbs, pp, json, and kx2 for
// the others (esbs included).
std::string formatFeedRecord(const Message& message, FeedFormat format);

// Pieces shared with the record reader and tests.
namespace record_detail {
// "2019-Mar-07"; special dates as "not-a-date-time", "+infinity", "-infinity".
void appendDate(std::string& out, const boost::gregorian::date& date);
// "13:05:09" (no fraction).
void appendClock(std::string& out, const boost::posix_time::time_duration& time);
// Hz as MHz with three decimals, "131.550".
void appendMegahertz(std::string& out, int32_t hz);
}  // namespace record_detail
