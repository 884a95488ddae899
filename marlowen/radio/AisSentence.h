#pragma once
// One decoded AIS sentence as a channel hands it to its outputs: the NMEA
// line, the channel it came in on and the level of the message it belongs to.

#include <string>

struct AisSentence {
  std::string line;  // the sentence with its "\r\n" line ending
  char channel = 'A';
  // Mean level of the message over its frame in dB relative to full scale
  // (see AisCoherentDemodulator::messageLevelDb), noise included; NaN from a
  // chain that does not measure it (the standard demodulator).
  float levelDb = 0.0f;
};
