#pragma once
// Appends text as a JSON string, quotes included, for writers that build
// their JSON by hand on a hot path (a feed record per message).

#include <string>
#include <string_view>

// `"`, `\` and the control characters are escaped (\b \f \n \r \t, others
// \u00XX); other ASCII is copied. A byte of 0x80 and above is written as the
// code point of that value (\u00XX, a Latin-1 reading): text that may hold
// UTF-8 must be checked by the caller first.
void appendJsonString(std::string& out, std::string_view text);

// True when every byte is below 0x80: appendJsonString keeps it as it is.
bool isAscii(std::string_view text);
