#pragma once
// Base64 with the standard alphabet and '=' padding (no line breaks).

#include <string>

std::string base64Encode(const std::string& bytes);
// Strict: throws std::runtime_error on a character outside the alphabet or a
// length that is not a multiple of 4.
std::string base64Decode(const std::string& text);
