/*
 * Routes the program's log output into a string for a test to read or count matches in.
 * Constructing a capture turns on console logging at INFO and points the log stream at it, and
 * destroying it clears the stream. Lines logged outside that lifetime are not seen. The buffer has
 * no put area, so every write reaches overflow or xsputn, and both append under the mutex.
 */
#pragma once
// Collects log lines for a test. Lines are written on any thread while the
// test reads, so the buffer takes its own lock.

#include "Log.h"

#include <mutex>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <string>

class LogCapture {
 public:
  LogCapture() : stream_(&buffer_) {
    setLogConsole(true);
    setLogThreshold(INFO);
    setLogStream(&stream_);
  }
  ~LogCapture() { setLogStream(nullptr); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::string text() { return buffer_.text(); }
  int count(const std::string& needle) {
    const std::string all = text();
    int n = 0;
    // The search resumes one character after each match, so matches may overlap: "aa" in "aaa"
    // counts 2.
    for (auto at = all.find(needle); at != std::string::npos; at = all.find(needle, at + 1)) ++n;
    return n;
  }

 private:
  class LockedBuffer : public std::streambuf {
   public:
    std::string text() {
      std::lock_guard<std::mutex> lock(mutex_);
      return text_;
    }

   protected:
    int_type overflow(int_type c) override {
      if (c != traits_type::eof()) {
        std::lock_guard<std::mutex> lock(mutex_);
        text_ += static_cast<char>(c);
      }
      return c;
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
      std::lock_guard<std::mutex> lock(mutex_);
      text_.append(s, static_cast<std::size_t>(n));
      return n;
    }

   private:
    std::mutex mutex_;
    std::string text_;
  };

  // buffer_ is declared before stream_ so it is built first; stream_ is constructed over it.
  LockedBuffer buffer_;
  std::ostream stream_;
};
