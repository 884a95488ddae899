/*
 * Appends text to a log file and flushes after each write, reopening when the UTC date of the
 * clock differs from the date of the open file. After a failed open, the next attempt waits until
 * kRetrySeconds have passed, and writes in between are dropped. The clock can be injected for
 * tests, and open reports each file it opens or fails to open on err_.
 */
#include "TextLog.h"

#include <boost/date_time/posix_time/posix_time.hpp>

#include <iostream>

namespace {

// Minimum gap between a failed open and the next attempt; the first write 60 s or more after the
// failure opens again.
constexpr long kRetrySeconds = 60;

}  // namespace

TextLog::TextLog(std::ostream& err, Clock utcNow)
    : err_(err), utcNow_(utcNow ? std::move(utcNow) : [] { return boost::posix_time::microsec_clock::universal_time(); }) {}

TextLog::TextLog() : TextLog(std::cerr) {}

void TextLog::write(const std::string& text) {
  const boost::posix_time::ptime now = utcNow_();
  if (stream_.is_open()) {
    // A date change closes the current file and opens the name built for the new date.
    if (now.date() != fileDate_) open(now);
  } else if (lastFailure_.is_not_a_date_time() || (now - lastFailure_).total_seconds() >= kRetrySeconds) {
    open(now);
  }
  if (!stream_.is_open()) return;
  stream_.write(text.data(), static_cast<std::streamsize>(text.size()));
  stream_.flush();
  // A write that failed (disk full) must not silence the log for good.
  if (!stream_.good()) stream_.clear();
}

void TextLog::open(const boost::posix_time::ptime& now) {
  std::string name;
  try {
    name = logFileName(target_, now, ".log");
    if (stream_.is_open()) stream_.close();
    // Resets error bits left by an earlier failed write or open so the new stream starts good.
    stream_.clear();
    stream_.open(name, std::ios::out | std::ios::app | std::ios::binary);
  } catch (const std::exception&) {
    // Leaves the stream closed, so the failure branch below records the time and reports the name,
    // which stays empty if logFileName threw.
    stream_.close();
  }
  fileName_ = name;
  if (!stream_.is_open()) {
    lastFailure_ = now;
    err_ << "Error open log file " << name << std::endl;
    return;
  }
  fileDate_ = now.date();
  err_ << "Open log file " << name << std::endl;
}
