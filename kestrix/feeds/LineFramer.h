#pragma once
// Cuts the byte stream of one input connection (or UDP sender) into records
// and reads each into a Message.
//
// Records end in CR LF (sbs), in two NUL bytes (kx2) or in LF (json; a UDP
// datagram of json is one record with or without it). A peer that never
// sends a delimiter cannot make the buffer grow without bound: once it holds
// more than 2,048 bytes, the next push drops it with an ERROR line and framing
// starts over with the new bytes. Rejected records and dropped buffers are
// logged with the peer's name; the same error from one peer is logged at most
// once every kErrorReportInterval, with the number of repeats left out in
// between. Used from one session's completion handlers only (one thread); no
// lock.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "Message.h"
#include "RecordFormats.h"

class LineFramer {
 public:
  static constexpr std::size_t kBufferLimit = 2048;
  static constexpr std::chrono::seconds kErrorReportInterval{10};
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  void setFormat(FeedFormat format) { format_ = format; }
  void setSourceName(const std::string& name) { sourceName_ = name; }
  // The peer as log lines name it (the session's name).
  void setPeerName(const std::string& name) { peerName_ = name; }
  // For the rate limit of the error lines; tests inject their own.
  void setClock(Clock clock) { clock_ = std::move(clock); }
  FeedFormat format() const { return format_; }
  const std::string& sourceName() const { return sourceName_; }

  // Appends `count` bytes and reads every complete record into `out` (in
  // order). Returns how many messages were appended. Rejected records (too
  // few fields, bad frequency) are consumed like accepted ones; an empty
  // record (a delimiter at the very start) is one of them.
  std::size_t push(const char* data, std::size_t count, std::vector<Message>& out);
  // The same for one UDP datagram: for json, whatever the datagram leaves
  // after its last line feed is a record of its own.
  std::size_t pushDatagram(const char* data, std::size_t count, std::vector<Message>& out);

  std::size_t buffered() const { return buffer_.size() - consumed_; }

 private:
  // Offset just past the first delimiter found at or after `from`, or npos.
  std::size_t findRecordEnd(std::size_t from) const;
  // Reads one record in the framer's format.
  bool parse(std::string_view record, Message& message, std::string& reason) const;
  // Consumes the buffer up to `end` as one record; 1 when it became a message.
  std::size_t takeRecord(std::size_t end, std::vector<Message>& out);
  // Logs `error` for this peer unless it was logged less than
  // kErrorReportInterval ago (then it is only counted).
  void reportError(const std::string& error);

  struct ErrorReport {
    std::chrono::steady_clock::time_point last;
    uint64_t suppressed = 0;
  };
  std::map<std::string, ErrorReport> reports_;
  std::string peerName_;
  Clock clock_;

  std::string buffer_;
  std::size_t consumed_ = 0;  // bytes at the front already handed on
  std::size_t scanned_ = 0;   // the search resumes here (no delimiter before it)
  FeedFormat format_ = FeedFormat::Sbs;
  std::string sourceName_;
};
