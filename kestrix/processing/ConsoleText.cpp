/*
 * Builds the console and text-log text of one message in one of two layouts. formatConsoleText
 * takes the VRS layout when the message has VRS data and the basic layout otherwise. Both layouts
 * begin with the source line and the receiver id with frequency, and both end with appendTrailer,
 * which adds the message text and the time from formatTimeString. A null dictionary, or a lookup
 * that throws AcarsDictNotFoundException, leaves its part out.
 */
#include "ConsoleText.h"

#include <cstdint>
#include <cstdio>

namespace {

const char* const kCrLf = "\r\n";
const char* const kDegree = "\xC2\xB0 ";  // UTF-8 degree sign and a space

// Converts Hz to MHz with three decimals, so 131550000 prints as 131.550. The value is read as
// unsigned first, so a frequency above 2^31-1 Hz stored in the int32 still prints as positive.
std::string frequencyText(int32_t freq) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.3f", static_cast<uint32_t>(freq) / 1000000.0);
  return buffer;
}

std::string sourceLine(const Message& m) {
  std::string line = "SOURCE: ";
  // Any source other than 0 prints NET, but the NETID part is added only for source 1.
  line += m.source == 0 ? "AIR" : "NET";
  if (m.source == 1) line += " NETID: " + m.sourceId;
  return line + kCrLf;
}

// " (description)" for a known label, nothing otherwise.
std::string labelDescription(const Message& m, const AcarsLabelDict* labelDict) {
  if (labelDict == nullptr) return {};
  try {
    // A miss throws, and catching it turns an unknown label into no text.
    return " (" + labelDict->lookup(m.label).description + ")";
  } catch (const AcarsDictNotFoundException&) {
    return {};
  }
}

// Adds the airline line for `carrier`; nothing is added when the dictionary is null or the carrier
// is unknown.
void appendAirline(std::string& out, const std::string& carrier, const AcarsAirlinesDict* airlinesDict) {
  if (airlinesDict == nullptr) return;
  try {
    out += "Airlines: " + airlinesDict->lookup(carrier).name + kCrLf;
  } catch (const AcarsDictNotFoundException&) {
  }
}

// Primary lines when the registration is there; true when they were written.
bool appendPrimaryAircraft(std::string& out, const Message& m, const AcarsAircraftPrimaryDict* primary,
                           const AcarsAirlinesDict* airlinesDict) {
  // A miss on the registration returns false. A missing airline inside appendAirline still leaves
  // the result true.
  if (primary == nullptr) return false;
  try {
    const AcarsAircraftPrimaryValue& a = primary->lookup(m.addr);
    out += "Vendor: " + a.vendor + ", type: " + a.ftype + " (" + a.stype + ")" + ", cn: " + a.cn +
           ", carrier: " + a.carrier_iata + ", remarks: " + a.remarks + kCrLf;
    appendAirline(out, a.carrier_icao, airlinesDict);
    return true;
  } catch (const AcarsDictNotFoundException&) {
    return false;
  }
}

// Looks up the registration in the secondary dictionary, then the airline by the ICAO carrier from
// that entry.
void appendSecondaryAircraft(std::string& out, const Message& m, const AcarsAircraftSecondaryDict* secondary,
                             const AcarsAirlinesDict* airlinesDict) {
  if (secondary == nullptr) return;
  try {
    const AcarsAircraftSecondaryValue& a = secondary->lookup(m.addr);
    out += "Type: " + a.ftype + ", carrier: " + a.carrier_icao + ", cn: " + a.cn + kCrLf;
    appendAirline(out, a.carrier_icao, airlinesDict);
  } catch (const AcarsDictNotFoundException&) {
  }
}

// Adds a blank line, the caption, the text unchanged (so its own line ends stay), a dashed rule
// with the time in brackets, and an empty line.
void appendTrailer(std::string& out, const Message& m) {
  out += kCrLf;
  out += "Message content:-";
  out += kCrLf;
  out += m.text;
  out += kCrLf;
  out += "-------------------------------------------------------[";
  out += formatTimeString(m);
  out += "]\r\n\r\n";
}

std::string basicLayout(const Message& m, const AcarsAircraftPrimaryDict* primary,
                        const AcarsAircraftSecondaryDict* secondary, const AcarsLabelDict* labelDict,
                        const AcarsAirlinesDict* airlinesDict) {
  std::string out = sourceLine(m);
  // The id is printed as unsigned, so an id that has wrapped past 2^31 still prints as a positive
  // number.
  out += "RX_ID: " + std::to_string(static_cast<uint32_t>(m.id)) + ", Freq: " + frequencyText(m.freq) + "MHz" + kCrLf;

  out += "Mode: ";
  out += m.mode;
  if (m.ack == Message::kNak) {
    out += " NACK";
  } else {
    out += " ACK, ";
    out += m.ack_direction != 0 ? "A2G" : "G2A";
  }
  out += "Label: " + m.label + labelDescription(m, labelDict) + " Block ID: ";
  out += m.blockid;
  if (!m.msgno.empty()) out += ", Msg No: " + m.msgno;
  out += kCrLf;

  if (!m.flightid.empty()) out += "Flight ID: " + m.flightid;
  out += " REG: " + m.addr + "\n" + kCrLf;

  // The secondary dictionary is consulted only when the primary one wrote nothing.
  if (!appendPrimaryAircraft(out, m, primary, airlinesDict)) {
    appendSecondaryAircraft(out, m, secondary, airlinesDict);
  }
  appendTrailer(out, m);
  return out;
}

std::string vrsLayout(const Message& m, const AcarsLabelDict* labelDict) {
  // Only reached when m.vrs is set, which formatConsoleText checks before calling.
  const VrsAircraft& vrs = *m.vrs;
  // Caption + value + suffix, or nothing at all when the value is empty.
  const auto item = [&vrs](const char* caption, const char* name, const char* suffix) {
    const std::string& value = vrs.attribute(name);
    return value.empty() ? std::string() : caption + value + suffix;
  };

  std::string out = sourceLine(m);
  out += "RX ID: " + std::to_string(static_cast<uint32_t>(m.id)) + ", Freq: " + frequencyText(m.freq) + "MHz" + kCrLf;

  out += "Mode: ";
  out += m.mode;
  // Mode and block id also print as their byte values; for example, mode '2' shows as "2 (50)".
  out += " (" + std::to_string(static_cast<unsigned char>(m.mode)) + "), Label: " + m.label + labelDescription(m, labelDict) + kCrLf;

  out += "Block ID: ";
  out += m.blockid;
  out += " (" + std::to_string(static_cast<unsigned char>(m.blockid)) + ")";
  if (!m.msgno.empty()) out += ", Msg No: " + m.msgno;
  out += kCrLf;

  out += "REG: " + m.addr;
  if (!m.flightid.empty()) out += ", Flight ID: " + m.flightid;
  out += kCrLf;

  // Each item vanishes together with its caption when its attribute is empty, so a line can be
  // just CR LF. From and To carry their own line end and leave no line at all when empty.
  out += item("ICAO: ", "Icao", "  ") + item("Callsign: ", "Call", "  ") + item("SQK: ", "Sqk", "  ") + kCrLf;
  out += item("CNTRY: ", "Cou", "  ") + item("Operator: ", "Op", "  ") + item("(", "OpIcao", ")") + kCrLf;
  out += item("Model: ", "Mdl", "  ") + item("Type: ", "Type", "") + kCrLf;
  out += item("From: ", "From", kCrLf);
  out += item("To: ", "To", kCrLf);
  // The values print as the server sent them, with only a degree sign or a unit text appended.
  out += item("LAT: ", "Lat", kDegree) + item("LON: ", "Long", kDegree) + item("TRK: ", "Trak", kDegree) +
         item("GS: ", "Spd", " kts ") + item("V/S: ", "Vsi", " ft/m ") + kCrLf;
  out += item("ALT: ", "Alt", " ft") + kCrLf;

  appendTrailer(out, m);
  return out;
}

}  // namespace

std::string formatConsoleText(const Message& message, const AcarsAircraftPrimaryDict* primaryAircraftDict,
                              const AcarsAircraftSecondaryDict* secondaryAircraftDict,
                              const AcarsLabelDict* labelDict, const AcarsAirlinesDict* airlinesDict) {
  // The VRS layout ignores the aircraft and airline dictionaries.
  if (message.vrs) return vrsLayout(message, labelDict);
  return basicLayout(message, primaryAircraftDict, secondaryAircraftDict, labelDict, airlinesDict);
}

std::string formatTimeString(const Message& message) { return message.timeText(); }
