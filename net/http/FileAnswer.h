#pragma once
// An answer whose body is part of a file on disk: the connection appends the
// head, then streams the file in pieces while the client takes them. A route
// that serves files (Kestrix's document root) works out this answer; the
// connection sends it.

#include <cstdint>
#include <string>

#include "UniqueFd.h"

struct FileAnswer {
  int errorCode = 0;       // non-zero: the server's own error answer with this code
  std::string head;        // otherwise the status line and headers, blank line included
  bool keepAlive = false;  // the connection stays open after the answer
  UniqueFd file;           // the body is `length` bytes of it from `offset`
  uint64_t offset = 0;
  uint64_t length = 0;
};
