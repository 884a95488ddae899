#include "ConsoleTextParser.h"

namespace {

const std::string kStart = "SOURCE: ";
const std::string kTrailer = "\r\n-------------------------------------------------------[";

bool takePrefix(const std::string& s, std::size_t& at, const std::string& prefix) {
  if (s.compare(at, prefix.size(), prefix) != 0) return false;
  at += prefix.size();
  return true;
}

std::string lineAt(const std::string& s, std::size_t at) {
  const std::size_t end = s.find("\r\n", at);
  return s.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

bool parseBlock(const std::string& s, std::size_t& at, PrintedMessage& m) {
  if (!takePrefix(s, at, kStart)) return false;
  m.source = s.substr(at, 3);
  at = s.find("\r\n", at);
  if (at == std::string::npos) return false;
  at += 2;
  if (!takePrefix(s, at, "RX_ID: ")) return false;
  const std::size_t comma = s.find(", Freq: ", at);
  if (comma == std::string::npos) return false;
  m.id = static_cast<unsigned>(std::stoul(s.substr(at, comma - at)));
  at = comma + 8;
  const std::size_t mhz = s.find("MHz\r\n", at);
  if (mhz == std::string::npos) return false;
  m.freqMhz = s.substr(at, mhz - at);
  at = mhz + 5;

  if (!takePrefix(s, at, "Mode: ")) return false;
  m.mode = s[at++];
  for (const char* ack : {" NACK", " ACK, A2G", " ACK, G2A"}) {
    if (takePrefix(s, at, ack)) {
      m.ack = ack;
      break;
    }
  }
  if (m.ack.empty() || !takePrefix(s, at, "Label: ")) return false;
  m.label = s.substr(at, 2);
  at += 2;
  if (takePrefix(s, at, " (")) {
    const std::size_t close = s.find(") Block ID: ", at);
    if (close == std::string::npos) return false;
    m.description = s.substr(at, close - at);
    at = close + 1;
  }
  if (!takePrefix(s, at, " Block ID: ")) return false;
  m.blockid = s[at++];
  if (takePrefix(s, at, ", Msg No: ")) {
    const std::size_t end = s.find("\r\n", at);
    m.msgno = s.substr(at, end - at);
    at = end;
  }
  if (!takePrefix(s, at, "\r\n")) return false;

  if (takePrefix(s, at, "Flight ID: ")) {
    // The flight id may end in spaces; it is at most 6 characters.
    const std::size_t reg = s.find(" REG: ", at);
    if (reg == std::string::npos || reg - at > 6) return false;
    m.flightid = s.substr(at, reg - at);
    at = reg;
  }
  if (!takePrefix(s, at, " REG: ")) return false;
  const std::size_t lf = s.find("\n\r\n", at);
  if (lf == std::string::npos) return false;
  m.addr = s.substr(at, lf - at);
  at = lf + 3;

  const std::size_t content = s.find("\r\nMessage content:-\r\n", at);
  if (content == std::string::npos) return false;
  at = content + 21;
  const std::size_t trailer = s.find(kTrailer, at);
  if (trailer == std::string::npos) return false;
  m.text = s.substr(at, trailer - at);
  at = trailer + kTrailer.size();
  const std::size_t close = s.find("]\r\n\r\n", at);
  if (close == std::string::npos) return false;
  m.time = s.substr(at, close - at);
  at = close + 5;
  return true;
}

}  // namespace

std::vector<PrintedMessage> parseConsoleText(const std::string& out) {
  std::vector<PrintedMessage> messages;
  std::size_t at = 0;
  while ((at = out.find(kStart, at)) != std::string::npos) {
    if (at != 0 && out[at - 1] != '\n') {  // inside a log line or a message text
      at += kStart.size();
      continue;
    }
    PrintedMessage m;
    std::size_t next = at;
    if (parseBlock(out, next, m)) {
      messages.push_back(m);
      at = next;
    } else {
      PrintedMessage bad;
      bad.source = "BAD";
      bad.text = lineAt(out, at);
      messages.push_back(bad);
      at += kStart.size();
    }
  }
  return messages;
}
