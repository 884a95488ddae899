/*
 * Consumes request-head bytes one at a time and gathers each line in line_ until CRLF. The first
 * line goes to parseRequestLine and later ones to parseHeaderLine, until an empty line gives Good.
 * Every failure goes through bad(), which records the status and makes result_ sticky, so later
 * feeds return at once. All state survives between feed() calls, so the bytes may arrive split
 * anywhere.
 */
#include "MetricsRequestParser.h"

#include <cctype>

namespace {

// RFC 9110 token characters (method and header names).
bool isTokenChar(char c) {
  // The cast to unsigned char keeps bytes above 0x7f from reaching isalnum as negative values.
  if (std::isalnum(static_cast<unsigned char>(c))) return true;
  switch (c) {
    case '!': case '#': case '$': case '%': case '&': case '\'': case '*': case '+': case '-': case '.':
    case '^': case '_': case '`': case '|': case '~':
      return true;
    default:
      return false;
  }
}

bool isToken(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (!isTokenChar(c)) return false;
  }
  return true;
}

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

MetricsRequestParser::Result MetricsRequestParser::bad(int status) {
  errorStatus_ = status;
  result_ = Result::Bad;
  return result_;
}

MetricsRequestParser::Result MetricsRequestParser::feed(std::string_view bytes) {
  for (const char c : bytes) {
    if (result_ != Result::NeedMore) return result_;
    // Every byte counts, CR and LF included, so the 8193rd byte of a head gives 431 even before
    // its line ends.
    if (++headBytes_ > kMaxHeadBytes) return bad(431);
    if (sawCr_) {
      // A CR must be followed at once by LF; "\rX" gives 400.
      if (c != '\n') return bad(400);
      sawCr_ = false;
      if (!requestLineDone_) {
        if (parseRequestLine(line_) != Result::NeedMore) return result_;
        requestLineDone_ = true;
      } else if (line_.empty()) {
        result_ = Result::Good;
        return result_;
      } else if (parseHeaderLine(line_) != Result::NeedMore) {
        return result_;
      }
      line_.clear();
      continue;
    }
    if (c == '\r') {
      sawCr_ = true;
      continue;
    }
    // Bare LF, NUL and the other control characters (tab is allowed in values).
    if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f) return bad(400);
    line_ += c;
  }
  return result_;
}

MetricsRequestParser::Result MetricsRequestParser::parseRequestLine(std::string_view line) {
  const std::size_t firstSpace = line.find(' ');
  if (firstSpace == std::string_view::npos) return bad(400);
  const std::size_t secondSpace = line.find(' ', firstSpace + 1);
  // Exactly two spaces are allowed: "GET  /metrics HTTP/1.1" has a third one and gets 400.
  if (secondSpace == std::string_view::npos || line.find(' ', secondSpace + 1) != std::string_view::npos) {
    return bad(400);
  }
  const std::string_view method = line.substr(0, firstSpace);
  const std::string_view target = line.substr(firstSpace + 1, secondSpace - firstSpace - 1);
  const std::string_view version = line.substr(secondSpace + 1);
  if (!isToken(method) || target.empty() || target.front() != '/' || target.find('\t') != std::string_view::npos) {
    return bad(400);
  }
  // The version must be exactly eight characters, "HTTP/" digit "." digit. "HTTP/11" has seven and
  // gets 400, while "HTTP/2.0" passes here and gets 505 below.
  if (version.size() != 8 || version.substr(0, 5) != "HTTP/" || !std::isdigit(static_cast<unsigned char>(version[5])) ||
      version[6] != '.' || !std::isdigit(static_cast<unsigned char>(version[7]))) {
    return bad(400);
  }
  if (version[5] != '1') return bad(505);
  method_ = method;
  // "/metrics?x=1" becomes "/metrics"; without a '?', find gives npos and the whole target is
  // kept.
  path_ = target.substr(0, target.find('?'));
  return Result::NeedMore;
}

MetricsRequestParser::Result MetricsRequestParser::parseHeaderLine(std::string_view line) {
  if (++headers_ > kMaxHeaders) return bad(431);
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return bad(400);
  const std::string_view name = line.substr(0, colon);
  if (!isToken(name)) return bad(400);  // also refuses obsolete line folding and spaces before the colon
  const std::string_view value = trimmed(line.substr(colon + 1));
  if (equalsIgnoreCase(name, "Transfer-Encoding")) return bad(400);
  // The value is trimmed first, so "  0 " is accepted, but "00" is refused.
  if (equalsIgnoreCase(name, "Content-Length") && value != "0") return bad(400);
  return Result::NeedMore;
}
