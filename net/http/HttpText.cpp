/*
 * Compares text without regard to letter case and maps status codes to reason phrases.
 */
#include "HttpText.h"

#include <cctype>

namespace {

// The cast to unsigned char keeps std::tolower defined for bytes above 127.
char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

}  // namespace

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  // Different lengths never match; otherwise bytes are compared one by one, so "content-length"
  // equals "Content-Length".
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

bool endsWithIgnoreCase(std::string_view text, std::string_view suffix) {
  // The size check comes first so the subtraction cannot wrap below zero.
  return text.size() >= suffix.size() && equalsIgnoreCase(text.substr(text.size() - suffix.size()), suffix);
}

const char* reasonPhrase(int code) {
  switch (code) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 409: return "Conflict";
    case 411: return "Length Required";
    case 413: return "Request Entity Too Large";
    case 415: return "Unsupported Media Type";
    case 423: return "Locked";
    case 431: return "Request Header Fields Too Large";
    case 501: return "Not Implemented";
    // For example, 503 and 505 fall here, giving the "503 Server Error" used when refusing a
    // connection.
    default: return "Server Error";
  }
}
