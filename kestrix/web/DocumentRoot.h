#pragma once
// Files under the "document_root" directory, for requests the program's
// callback declined: directories with their index file, conditional requests
// and byte ranges. Only regular files are served (anything else is 404), and
// they are opened without blocking. Works out the answer; the connection
// sends it and streams the body (the web server's file route).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "FileAnswer.h"
#include "HttpRequest.h"

class DocumentRoot {
 public:
  using Clock = std::function<int64_t()>;  // seconds since the epoch

  explicit DocumentRoot(Clock clock) : clock_(std::move(clock)) {}

  // Unset: every request is answered 404.
  void setRoot(std::optional<std::string> root) { root_ = std::move(root); }
  // Comma-separated names tried in a directory, in order.
  void setIndexFiles(std::string names) { indexFiles_ = std::move(names); }

  FileAnswer answer(const HttpRequest& request) const;

 private:
  Clock clock_;
  std::optional<std::string> root_;
  std::string indexFiles_;
};
