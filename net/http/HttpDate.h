#pragma once
// HTTP dates: "Sun, 02 Dec 2018 09:31:44 GMT" and back.

#include <cstdint>
#include <string>
#include <string_view>

// Seconds since the epoch, now (the web server's default clock).
int64_t unixSecondsNow();

// UTC, "%a, %d %b %Y %H:%M:%S GMT" with English day and month names.
std::string httpDate(int64_t secondsSinceEpoch);

// Accepts "02/Dec/2018 09:31:44", "02 Dec 2018 09:31:44",
// "Sun, 02 Dec 2018 09:31:44" and "02-Dec-2018 09:31:44" (anything may
// follow). Returns 0 for any other text, a year up to 1970 or an unknown month.
int64_t parseHttpDate(std::string_view text);
