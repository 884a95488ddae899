#pragma once
// The bytes a connection still has to send. Appending copies to the end; the
// bytes the socket took are dropped from the front without moving the rest
// every time, and storage that grew past what a connection normally needs is
// given back once everything has been sent.

#include <cstddef>
#include <string>
#include <string_view>

class OutputBuffer {
 public:
  std::size_t size() const { return data_.size() - start_; }
  bool empty() const { return start_ == data_.size(); }
  std::string_view view() const { return std::string_view(data_).substr(start_); }

  // Either all bytes are appended or, when memory runs out, none
  // (std::bad_alloc or std::length_error).
  void append(std::string_view bytes) { data_.append(bytes); }
  // Drops the first `count` bytes (what was sent).
  void consume(std::size_t count);
  // When nothing waits and the storage grew beyond `keepBytes`, frees it.
  void releaseIfLarger(std::size_t keepBytes);
  std::size_t capacity() const { return data_.capacity(); }

 private:
  std::string data_;
  std::size_t start_ = 0;  // data_[start_, size) is unsent
};
