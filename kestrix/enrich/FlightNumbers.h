#pragma once
// Flight identifiers with the IATA airline prefix rewritten to the ICAO one.

#include <string>

// "BA0012" -> "BAW12": the ICAO designator of the first two characters, then
// the rest without leading zeros (a number of zeros only stays whole). Empty
// when the prefix is not a known IATA designator (compared case-sensitively).
std::string convertFlightId(const std::string& flightId);
