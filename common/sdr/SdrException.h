#pragma once
#include <stdexcept>
#include <string>

// Error of every device operation. The text is the failing operation's name,
// usually followed by ": " and the errno description; the code keeps errno
// (or -1 for errors of our own, such as the channel plan).
class SdrException : public std::runtime_error {
 public:
  SdrException(const std::string& text, int code) : std::runtime_error(text), code_(code) {}

  // "<operation>: <strerror(errno)>" with code errno, read at the time of the call.
  static SdrException fromErrno(const std::string& operation);

  int code() const { return code_; }

 private:
  int code_;
};
