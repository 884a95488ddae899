#pragma once
// Reads kestrix's console text back into fields, for end-to-end tests.

#include <string>
#include <vector>

struct PrintedMessage {
  std::string source;       // "AIR" / "NET"
  unsigned id = 0;
  std::string freqMhz;      // as printed, e.g. "131.550"
  char mode = 0;
  std::string ack;          // " NACK", " ACK, A2G" or " ACK, G2A"
  std::string label;
  std::string description;  // empty when none was printed
  char blockid = 0;
  std::string msgno;
  std::string flightid;
  std::string addr;
  std::string text;
  std::string time;         // the trailer's time string
};

// Every basic-layout message block found in `out`, in order. Text outside the
// blocks (log lines) is skipped; a block that does not have the layout adds a
// message with `source` "BAD" and the block's first line in `text`.
std::vector<PrintedMessage> parseConsoleText(const std::string& out);
