#pragma once
// The expected-messages list an ACARS recording comes with (acars-gen
// --expected, the shared synthesizer's .expected.tsv): one line per block and
// channel it was sent on, tab-separated,
//
//   start_s  end_s  freq_hz  mode  addr  ack  label  blockid  msgno  flight  text
//
// each field escaped as in acars-gen's message files (\t \r \n \\ \xHH);
// blank lines and lines starting with '#' are skipped. Read by the end-to-end
// tests and the sensitivity sweep.

#include <cstdint>
#include <string>
#include <vector>

struct ExpectedMessage {
  double startSeconds = 0;
  double endSeconds = 0;
  uint32_t freqHz = 0;
  char mode = 0;
  std::string addr;
  char ack = 0;
  std::string label;
  char blockid = 0;
  std::string msgno;
  std::string flightid;
  std::string text;  // as sent

  // The text as the console and the feeds show it: control characters other
  // than CR and LF become '?'.
  std::string shownText() const;
};

// Throws std::runtime_error naming the file when it cannot be read, and
// naming the line when a number field is not a number or an escape is bad.
std::vector<ExpectedMessage> readExpectedMessages(const std::string& path);
