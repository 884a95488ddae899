#pragma once
// A failed SQLite call, carrying its result code.

#include <cstdint>
#include <exception>
#include <string>

class SqlException : public std::exception {
 public:
  explicit SqlException(int32_t code);
  int32_t code() const noexcept { return code_; }
  // "SQLite error <code>: <SQLite's text for the code>".
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  int32_t code_;
  std::string text_;
};
