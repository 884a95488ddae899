#pragma once
// Small text helpers of the HTTP server: case-insensitive comparison and the
// reason phrases of status codes.

#include <string_view>

bool equalsIgnoreCase(std::string_view a, std::string_view b);
bool endsWithIgnoreCase(std::string_view text, std::string_view suffix);

// "OK", "Not Found", ...; "Server Error" for every code without a phrase of its own.
const char* reasonPhrase(int code);
