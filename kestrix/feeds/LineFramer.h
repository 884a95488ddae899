#pragma once
// Cuts the byte stream of one input connection (or UDP sender) into records
// and reads each into a Message.
//
// Records end in CR LF (sbs) or in two NUL bytes (kx2). A peer that never
// sends a delimiter cannot make the buffer grow without bound: once it holds
// more than 2,048 bytes, the next push drops it with an ERROR line and framing
// starts over with the new bytes. Used from one session's completion handlers
// only (one thread); no lock.

#include <cstddef>
#include <string>
#include <vector>

#include "Message.h"
#include "RecordFormats.h"

class LineFramer {
 public:
  static constexpr std::size_t kBufferLimit = 2048;

  void setFormat(FeedFormat format) { format_ = format; }
  void setSourceName(const std::string& name) { sourceName_ = name; }
  FeedFormat format() const { return format_; }
  const std::string& sourceName() const { return sourceName_; }

  // Appends `count` bytes and reads every complete record into `out` (in
  // order). Returns how many messages were appended. Rejected records (too
  // few fields, bad frequency) are consumed like accepted ones; an empty
  // record (a delimiter at the very start) is one of them.
  std::size_t push(const char* data, std::size_t count, std::vector<Message>& out);

  std::size_t buffered() const { return buffer_.size() - consumed_; }

 private:
  // Offset of the first delimiter at or after `from`, or npos.
  std::size_t findDelimiter(std::size_t from) const;

  std::string buffer_;
  std::size_t consumed_ = 0;  // bytes at the front already handed on
  std::size_t scanned_ = 0;   // the search resumes here (no delimiter before it)
  FeedFormat format_ = FeedFormat::Sbs;
  std::string sourceName_;
};
