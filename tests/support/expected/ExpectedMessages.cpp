/*
 * Reads an expected-messages list line by line, splits each line on tabs and unescapes every text
 * field with the acars-gen unescape. Missing fields after the frequency become empty strings, so a
 * short line's one-character fields come out as '\0'. Parse errors are rethrown as runtime_error,
 * prefixed with the path and the line number, which counts comment and blank lines.
 */
#include "ExpectedMessages.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "MessageFile.h"

namespace {

// An empty field gives '\0'; only the first byte of a longer field is kept.
char firstChar(const std::string& escaped) {
  const std::string field = acarsgen::unescape(escaped);
  return field.empty() ? '\0' : field[0];
}

ExpectedMessage parseLine(const std::string& line) {
  std::vector<std::string> f;
  std::stringstream fields(line);
  for (std::string field; std::getline(fields, field, '\t');) f.push_back(field);
  // Padding to eleven fields makes every index below valid; an empty time or frequency field then
  // throws from stod or stoul.
  f.resize(11);
  ExpectedMessage m;
  m.startSeconds = std::stod(f[0]);
  m.endSeconds = std::stod(f[1]);
  m.freqHz = static_cast<uint32_t>(std::stoul(f[2]));
  m.mode = firstChar(f[3]);
  m.addr = acarsgen::unescape(f[4]);
  m.ack = firstChar(f[5]);
  m.label = acarsgen::unescape(f[6]);
  m.blockid = firstChar(f[7]);
  m.msgno = acarsgen::unescape(f[8]);
  m.flightid = acarsgen::unescape(f[9]);
  m.text = acarsgen::unescape(f[10]);
  return m;
}

}  // namespace

std::string ExpectedMessage::shownText() const {
  std::string shown = text;
  for (char& c : shown) {
    if (static_cast<unsigned char>(c) < 0x20 && c != '\r' && c != '\n') c = '?';
  }
  return shown;
}

std::vector<ExpectedMessage> readExpectedMessages(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::vector<ExpectedMessage> messages;
  int lineNumber = 0;
  for (std::string line; std::getline(in, line);) {
    ++lineNumber;
    if (line.empty() || line[0] == '#') continue;
    const std::string where = path + ":" + std::to_string(lineNumber) + ": ";
    try {
      messages.push_back(parseLine(line));
    } catch (const std::logic_error&) {  // from std::stod and std::stoul
      throw std::runtime_error(where + "not an expected-messages line");
    } catch (const std::exception& e) {  // a bad escape
      throw std::runtime_error(where + e.what());
    }
  }
  return messages;
}
