#pragma once
// A strict incremental parser of one HTTP/1.x request head, for the metrics
// listener: fed the bytes as they arrive, it answers "need more", "good" (the
// head is complete) or "bad" (with the status to answer). No sockets inside.
//
// Accepted: a request line "METHOD SP target SP HTTP/1.<digit>" and header
// lines "name: value", each ended by CRLF, then an empty line. Refused with
// 400: bare LF, control characters, a header without a name or colon, a
// request with a body (Content-Length other than 0, Transfer-Encoding);
// with 431 a head over kMaxHeadBytes; with 505 a version other than 1.x.
// Bytes after the head are left unread (the listener closes after answering).

#include <cstddef>
#include <string>
#include <string_view>

class MetricsRequestParser {
 public:
  enum class Result { NeedMore, Good, Bad };

  static constexpr std::size_t kMaxHeadBytes = 8192;
  static constexpr std::size_t kMaxHeaders = 64;

  // Feeds more bytes; after Good or Bad further bytes are ignored.
  Result feed(std::string_view bytes);

  Result result() const { return result_; }
  // For Bad: 400, 431 or 505.
  int errorStatus() const { return errorStatus_; }
  // For Good.
  const std::string& method() const { return method_; }
  // The request target's path, without the query string.
  const std::string& path() const { return path_; }

 private:
  Result bad(int status);
  Result parseRequestLine(std::string_view line);
  Result parseHeaderLine(std::string_view line);

  std::string line_;         // the line being collected, without its CR
  bool sawCr_ = false;
  std::size_t headBytes_ = 0;
  std::size_t headers_ = 0;
  bool requestLineDone_ = false;
  Result result_ = Result::NeedMore;
  int errorStatus_ = 0;
  std::string method_;
  std::string path_;
};
