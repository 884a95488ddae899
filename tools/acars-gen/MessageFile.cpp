/*
 * Reads and writes the tab-separated message files of acars-gen and makes random messages in the
 * same form. parseMessages splits each line into fields, unescapes them, turns the channel list
 * into Hz with parseFrequency, and runs encodeBlock on the result only so that its length and byte
 * checks are reported with the line number. escape produces only sequences that unescape accepts,
 * so any byte string survives the round trip. randomMessages draws from fixed tables with the
 * caller's generator, so a given seed reproduces the same list.
 */
#include "MessageFile.h"

#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <sstream>

namespace acarsgen {

namespace {

// Empty fields are kept, including one after a trailing tab; an empty line gives a single empty
// field.
std::vector<std::string> splitTabs(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t from = 0;
  while (true) {
    const std::size_t tab = line.find('\t', from);
    fields.push_back(line.substr(from, tab == std::string::npos ? std::string::npos : tab - from));
    if (tab == std::string::npos) break;
    from = tab + 1;
  }
  return fields;
}

char singleChar(const std::string& field, const char* what) {
  const std::string value = unescape(field);
  // Length is checked after unescaping, so \x15 counts as one character.
  if (value.size() != 1) throw MessageFileError(std::string(what) + " must be one character");
  return value[0];
}

}  // namespace

uint32_t parseFrequency(const std::string& text) {
  std::size_t used = 0;
  double value = 0.0;
  try {
    value = std::stod(text, &used);
  } catch (const std::exception&) {
    throw MessageFileError("bad frequency '" + text + "'");
  }
  // The whole text must be a number and the value positive; !(value > 0.0) also rejects NaN.
  if (used != text.size() || !(value > 0.0)) throw MessageFileError("bad frequency '" + text + "'");
  // A dot marks MHz, otherwise Hz: "131.550" gives 131550000 and "131550000" stays as it is.
  const double hz = text.find('.') != std::string::npos ? value * 1e6 : value;
  // The bounds keep the rounded value inside the uint32_t range.
  if (hz < 1.0 || hz > 4.0e9) throw MessageFileError("bad frequency '" + text + "'");
  return static_cast<uint32_t>(std::llround(hz));
}

std::string unescape(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    if (++i == text.size()) throw MessageFileError("backslash at end of field");
    switch (text[i]) {
      case 'r': out += '\r'; break;
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case '\\': out += '\\'; break;
      case 'x': {
        // Two characters must follow x: for the field \x4, i + 2 equals the size and the escape is
        // rejected.
        if (i + 2 >= text.size()) throw MessageFileError("short \\x escape");
        const std::string hex = text.substr(i + 1, 2);
        if (!std::isxdigit(static_cast<unsigned char>(hex[0])) ||
            !std::isxdigit(static_cast<unsigned char>(hex[1]))) {
          throw MessageFileError("bad \\x escape");
        }
        out += static_cast<char>(std::stoi(hex, nullptr, 16));
        // Skips to the second hex digit; the loop's ++i then moves past it.
        i += 2;
        break;
      }
      default:
        throw MessageFileError(std::string("unknown escape \\") + text[i]);
    }
  }
  return out;
}

std::string escape(const std::string& text) {
  std::string out;
  for (char ch : text) {
    // CR, LF, tab and backslash get their named escapes; other bytes below 0x20 and bytes 0x7F and
    // above become \xHH in uppercase hex.
    const auto b = static_cast<unsigned char>(ch);
    if (ch == '\\') out += "\\\\";
    else if (ch == '\r') out += "\\r";
    else if (ch == '\n') out += "\\n";
    else if (ch == '\t') out += "\\t";
    else if (b < 0x20 || b >= 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", b);
      out += buf;
    } else {
      out += ch;
    }
  }
  return out;
}

std::vector<MessageSpec> parseMessages(std::istream& in) {
  std::vector<MessageSpec> messages;
  std::string line;
  int lineNumber = 0;
  while (std::getline(in, line)) {
    ++lineNumber;
    // Dropping a final CR makes files with CR LF line ends read the same as LF ones.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    try {
      const std::vector<std::string> f = splitTabs(line);
      // Nine fields are required; a tenth, the start time, is optional, and any further fields are
      // ignored.
      if (f.size() < 9) throw MessageFileError("expected at least 9 tab-separated fields");
      MessageSpec spec;
      // Empty or "-" leaves channelsHz empty; otherwise the channels are joined by '+', as in
      // 131.550+131.725.
      if (!f[0].empty() && f[0] != "-") {
        std::size_t from = 0;
        while (true) {
          const std::size_t plus = f[0].find('+', from);
          spec.channelsHz.push_back(parseFrequency(f[0].substr(from, plus == std::string::npos ? plus : plus - from)));
          if (plus == std::string::npos) break;
          from = plus + 1;
        }
      }
      AcarsBlock& b = spec.block;
      b.mode = singleChar(f[1], "mode");
      b.addr = unescape(f[2]);
      // The word NAK stands for the NAK byte; any other value must unescape to exactly one
      // character.
      b.ack = f[3] == "NAK" ? static_cast<char>(kNak) : singleChar(f[3], "ack");
      // "_d" is shorthand for '_' followed by DEL.
      b.label = f[4] == "_d" ? std::string("_\x7f") : unescape(f[4]);
      b.blockid = singleChar(f[5], "block id");
      b.msgno = unescape(f[6]);
      b.flightid = unescape(f[7]);
      b.text = unescape(f[8]);
      if (f.size() > 9 && !f[9].empty()) {
        try {
          spec.startSeconds = std::stod(f[9]);
        } catch (const std::exception&) {
          throw MessageFileError("bad start time '" + f[9] + "'");
        }
      }
      // The encoded bytes are thrown away.
      encodeBlock(b);  // reports fields that do not fit, with the line number below
      messages.push_back(std::move(spec));
    } catch (const std::exception& e) {
      throw MessageFileError("line " + std::to_string(lineNumber) + ": " + e.what());
    }
  }
  return messages;
}

std::vector<MessageSpec> randomMessages(std::size_t count, std::mt19937_64& rng) {
  static const std::array<const char*, 12> regs = {"N123AA", "G-EUPT", "D-AIMC", "F-GSQA", "EI-DVM", "VH-OQA",
                                                   "C-FIUA", "JA801A", "B-18918", "9V-SWA", "N8527Q", ".N17"};
  static const std::array<const char*, 10> labels = {"H1", "_d", "Q0", "5Z", "80", "SA", "10", "15", "QA", "44"};
  static const std::array<const char*, 8> flights = {"BA0117", "LH400 ", "AF022 ", "UA0901", "QF0001", "EI0105",
                                                     "DL0048", "NH0009"};
  static const std::array<const char*, 8> texts = {
      "#DFB/PER/SPD250/ALT12000",
      "/POS N51280W000270,050,235,FL350",
      "REQ PDC KLAX RWY 25R",
      "ETA 1432 GATE B12\r\nFUEL 112",
      "01 WXRQ 51/1 EGLL/EHAM",
      "",
      "POSN4806.1E01133.0,ALT 35000,SPD 0452",
      "CLEARED TO LAND RWY 09L WIND 270/12"};
  // Every choice draws from 0..1000 and takes the remainder by the table size.
  std::uniform_int_distribution<std::size_t> pick(0, 1000);
  std::vector<MessageSpec> out;
  // The order of draws is fixed; changing it changes the list a given seed produces.
  for (std::size_t i = 0; i < count; ++i) {
    MessageSpec spec;
    AcarsBlock& b = spec.block;
    // Downlinks get a digit block id, a msgno and a flight id; uplinks get a letter block id and
    // leave both empty.
    const bool downlink = pick(rng) % 2 == 0;
    b.mode = '2';
    b.addr = regs[pick(rng) % regs.size()];
    std::string label = labels[pick(rng) % labels.size()];
    b.label = label == "_d" ? std::string("_\x7f") : label;
    if (downlink) {
      b.blockid = static_cast<char>('0' + pick(rng) % 10);
      // One time in three the ack is a letter on a downlink (a digit on an uplink); otherwise it
      // is NAK.
      b.ack = pick(rng) % 3 == 0 ? static_cast<char>('A' + pick(rng) % 26) : static_cast<char>(kNak);
      // Always four characters: a letter, two digits from 10 to 99 and a letter, as in M42Q.
      b.msgno = std::string(1, static_cast<char>('A' + pick(rng) % 26)) + std::to_string(10 + pick(rng) % 90) +
                static_cast<char>('A' + pick(rng) % 26);
      b.flightid = flights[pick(rng) % flights.size()];
    } else {
      b.blockid = static_cast<char>('A' + pick(rng) % 26);
      b.ack = pick(rng) % 3 == 0 ? static_cast<char>('0' + pick(rng) % 10) : static_cast<char>(kNak);
    }
    // The text may be empty; hasText stays true, so STX is still sent.
    b.text = texts[pick(rng) % texts.size()];
    out.push_back(std::move(spec));
  }
  return out;
}

}  // namespace acarsgen
