#include "LineFramer.h"

#include <algorithm>
#include <string_view>

#include "Log.h"
#include "RecordParser.h"

std::size_t LineFramer::findDelimiter(std::size_t from) const {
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
  const std::size_t size = buffer_.size();
  for (std::size_t i = from; i + 1 < size; ++i) {
    if (buffer_[i] == first && buffer_[i + 1] == second) return i;
  }
  return std::string::npos;
}

void LineFramer::reportError(const std::string& error) {
  const auto now = clock_ ? clock_() : std::chrono::steady_clock::now();
  const auto [it, first] = reports_.try_emplace(error);
  ErrorReport& report = it->second;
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
    const std::size_t at = findDelimiter(scanned_);
    if (at == std::string::npos) {
      // The last byte may be the first half of a delimiter.
      scanned_ = buffer_.empty() ? 0 : std::max(consumed_, buffer_.size() - 1);
      break;
    }
    const std::size_t end = at + 2;
    const std::string_view record(buffer_.data() + consumed_, end - consumed_);
    Message message;
    std::string reason;
    if (parseRecord(record, sourceName_, message, reason)) {
      out.push_back(std::move(message));
      ++appended;
    } else {
      reportError("message rejected: " + reason);
    }
    consumed_ = end;
    scanned_ = end;
  }
  return appended;
}
