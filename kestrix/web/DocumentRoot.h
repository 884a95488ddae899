#pragma once
// Files under the "document_root" directory, for requests the program's
// callback declined: directories with their index file, conditional requests
// and byte ranges. Only regular files are served (anything else is 404), and
// they are opened without blocking. Works out the answer; the connection
// sends it and streams the body.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "HttpRequest.h"
#include "UniqueFd.h"

struct DocumentRootAnswer {
  int errorCode = 0;       // non-zero: the server's own error answer with this code
  std::string head;        // otherwise the status line and headers, blank line included
  bool keepAlive = false;  // the connection stays open after the answer
  UniqueFd file;           // the body is `length` bytes of it from `offset`
  uint64_t offset = 0;
  uint64_t length = 0;
};

class DocumentRoot {
 public:
  using Clock = std::function<int64_t()>;  // seconds since the epoch

  explicit DocumentRoot(Clock clock) : clock_(std::move(clock)) {}

  // Unset: every request is answered 404.
  void setRoot(std::optional<std::string> root) { root_ = std::move(root); }
  // Comma-separated names tried in a directory, in order.
  void setIndexFiles(std::string names) { indexFiles_ = std::move(names); }

  DocumentRootAnswer answer(const HttpRequest& request) const;

 private:
  Clock clock_;
  std::optional<std::string> root_;
  std::string indexFiles_;
};
