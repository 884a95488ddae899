#pragma once
// The comma-separated fields of an NMEA sentence ("!AIVDM,1,1,,A,<payload>,0*5C"),
// the checksum left off: {"!AIVDM", "1", "1", "", "A", "<payload>", "0"}.

#include <string>
#include <vector>

std::vector<std::string> nmeaFields(const std::string& sentence);
