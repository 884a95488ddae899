#pragma once
// Log lines and standard error captured for a test's lifetime, under their
// own lock, so the test thread can read (and wait for a line) while other
// threads write.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <iostream>
#include <mutex>
#include <optional>
#include <ostream>
#include <streambuf>
#include <string>

#include "ListeningPort.h"
#include "Log.h"

// Collects log lines (and anything else written to its stream) under its own
// lock, so the test thread can read while the I/O thread writes.
class LockedBuffer : public std::streambuf {
 public:
  std::string text() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return text_;
  }
  bool waitFor(const std::string& needle, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return text_.find(needle) != std::string::npos; });
  }
  // Waits until `done` holds for the text collected so far.
  template <class Done>
  bool waitForText(Done done, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return done(text_); });
  }
  std::size_t count(const std::string& needle) const {
    std::lock_guard<std::mutex> guard(mutex_);
    std::size_t n = 0;
    for (std::size_t at = text_.find(needle); at != std::string::npos; at = text_.find(needle, at + 1)) ++n;
    return n;
  }

 protected:
  int overflow(int c) override {
    if (c != traits_type::eof()) {
      const char ch = static_cast<char>(c);
      xsputn(&ch, 1);
    }
    return c;
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    {
      std::lock_guard<std::mutex> guard(mutex_);
      text_.append(s, static_cast<std::size_t>(n));
    }
    changed_.notify_all();
    return n;
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::string text_;
};

// Every log line from `threshold` up goes to the capture; afterwards the
// logging facility is back at its defaults (INFO, no stream).
class LogCapture {
 public:
  explicit LogCapture(int threshold = DEBUG) : stream_(&buffer_) {
    setLogStream(&stream_);
    setLogConsole(true);
    setLogThreshold(threshold);
  }
  ~LogCapture() {
    setLogStream(nullptr);
    setLogConsole(false);
    setLogThreshold(INFO);
  }
  std::string text() const { return buffer_.text(); }
  bool waitFor(const std::string& needle, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
    return buffer_.waitFor(needle, timeout);
  }
  std::size_t count(const std::string& needle) const { return buffer_.count(needle); }
  // Waits for the log line "<prefix>listening on port N" of a server started
  // on port 0 (ListeningPort.h) and returns N; 0 on timeout.
  uint16_t waitForListeningPort(const std::string& prefix,
                                std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
    std::optional<uint16_t> port;
    buffer_.waitForText(
        [&](const std::string& text) {
          port = listeningPort(text, prefix);
          return port.has_value();
        },
        timeout);
    return port.value_or(0);
  }

 private:
  LockedBuffer buffer_;
  std::ostream stream_;
};

// Standard error captured for the lifetime of the object.
class CerrCapture {
 public:
  CerrCapture() : previous_(std::cerr.rdbuf(&buffer_)) {}
  ~CerrCapture() { std::cerr.rdbuf(previous_); }
  std::string text() const { return buffer_.text(); }

 private:
  LockedBuffer buffer_;
  std::streambuf* previous_;
};

