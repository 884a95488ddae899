/*
 * Splits incoming bytes into delimited records and parses each into a Message. push appends to
 * buffer_, then repeatedly calls findRecordEnd from scanned_ and hands each span to takeRecord,
 * which advances consumed_ and scanned_ and runs the json or field parser. Consumed bytes are
 * erased only at the start of the next push, so the buffer never shifts while records are being
 * cut from it. reportError keeps one ErrorReport per distinct error text to rate-limit the log
 * lines.
 */
#include "LineFramer.h"

#include <algorithm>
#include <string_view>

#include "JsonRecordParser.h"
#include "Log.h"
#include "RecordParser.h"

std::size_t LineFramer::findRecordEnd(std::size_t from) const {
  const std::size_t size = buffer_.size();
  // A json record ends at a single line feed, and the end includes it: "ab\n" searched from 0
  // gives 3.
  if (format_ == FeedFormat::Json) {
    const std::size_t at = buffer_.find('\n', from);
    return at == std::string::npos ? at : at + 1;
  }
  char first;
  char second;
  switch (format_) {
    case FeedFormat::Sbs:
      first = '\r';
      second = '\n';
      break;
    case FeedFormat::Kx2:
      first = '\0';
      second = '\0';
      break;
    default:
      return std::string::npos;
  }
  // A two-byte delimiter needs i + 1 inside the buffer; for "x\r\n" the match at i = 1 returns 3.
  for (std::size_t i = from; i + 1 < size; ++i) {
    if (buffer_[i] == first && buffer_[i + 1] == second) return i + 2;
  }
  return std::string::npos;
}

bool LineFramer::parse(std::string_view record, Message& message, std::string& reason) const {
  if (format_ == FeedFormat::Json) return parseJsonRecord(record, sourceName_, message, reason);
  return parseRecord(record, sourceName_, message, reason);
}

std::size_t LineFramer::takeRecord(std::size_t end, std::vector<Message>& out) {
  // The view runs from consumed_ to end, so the delimiter bytes are part of what the parser sees.
  const std::string_view record(buffer_.data() + consumed_, end - consumed_);
  consumed_ = end;
  scanned_ = end;
  Message message;
  std::string reason;
  if (parse(record, message, reason)) {
    out.push_back(std::move(message));
    return 1;
  }
  reportError("message rejected: " + reason);
  return 0;
}

std::size_t LineFramer::pushDatagram(const char* data, std::size_t count, std::vector<Message>& out) {
  std::size_t appended = push(data, count, out);
  // A json datagram is one record whether or not it ends in a line feed.
  if (format_ == FeedFormat::Json && buffered() > 0) appended += takeRecord(buffer_.size(), out);
  return appended;
}

void LineFramer::reportError(const std::string& error) {
  const auto now = clock_ ? clock_() : std::chrono::steady_clock::now();
  const auto [it, first] = reports_.try_emplace(error);
  ErrorReport& report = it->second;
  // A first occurrence always logs, and a repeat inside the interval is only counted: the same
  // error at 0 s, 4 s and 12 s logs twice, and the second line notes 1 more.
  if (!first && now - report.last < kErrorReportInterval) {
    ++report.suppressed;
    return;
  }
  std::string line = (peerName_.empty() ? std::string() : peerName_ + " ") + error;
  if (report.suppressed > 0) {
    line += " (" + std::to_string(report.suppressed) + " more since the last report)";
  }
  writeLog(ERROR, line);
  report.last = now;
  report.suppressed = 0;
}

std::size_t LineFramer::push(const char* data, std::size_t count, std::vector<Message>& out) {
  // The limit is checked before appending, so the old bytes are dropped and the new data starts
  // fresh framing.
  if (buffered() > kBufferLimit) {
    buffer_.clear();
    consumed_ = 0;
    scanned_ = 0;
    reportError(
        "suspiciously long message buffer - probably, delimiter not found due to the wrong input format; "
        "buffer rejected");
  }
  if (consumed_ > 0) {
    buffer_.erase(0, consumed_);
    scanned_ -= consumed_;
    consumed_ = 0;
  }
  buffer_.append(data, count);

  std::size_t appended = 0;
  for (;;) {
    const std::size_t end = findRecordEnd(scanned_);
    if (end == std::string::npos) {
      // The last byte may be the first half of a delimiter.
      scanned_ = buffer_.empty() ? 0 : std::max(consumed_, buffer_.size() - 1);
      break;
    }
    appended += takeRecord(end, out);
  }
  return appended;
}
