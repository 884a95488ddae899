#pragma once
// A file route for the tests and fuzzers of the server: the regular file at
// `path`, whole, with Content-Length (404 for anything else).

#include <sys/stat.h>

#include <string>

#include "FileAnswer.h"
#include "RegularFile.h"

inline FileAnswer wholeFileAnswer(const std::string& path, bool keepAlive = true) {
  FileAnswer answer;
  struct stat info {};
  answer.file = openRegularFile(path, info);
  if (!answer.file.valid()) {
    answer.errorCode = 404;
    return answer;
  }
  answer.length = static_cast<uint64_t>(info.st_size);
  answer.head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(answer.length) + "\r\n\r\n";
  answer.keepAlive = keepAlive;
  return answer;
}
