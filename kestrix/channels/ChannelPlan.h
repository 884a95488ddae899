#pragma once
// Choice of the ACARS centre frequency: every channel must lie 10 kHz to 690 kHz
// away from the centre, so that all of them fit into the 1.4 MHz sampled band
// and none sits on the DC spike of the RTL2832U.

#include <cstdint>
#include <iosfwd>
#include <vector>

// `sortedHz` ascending. Throws SdrException "Invalid channel freq" (empty list,
// or a channel at or below 20,000 Hz)
// or "Freqency out of range" (span above 1,380,000 Hz), both with code -1. When
// no candidate keeps every channel off the DC spike, writes the warning to
// `warnings` and returns the middle of the span.
uint32_t computeCentreFrequency(const std::vector<uint32_t>& sortedHz, std::ostream& warnings);
