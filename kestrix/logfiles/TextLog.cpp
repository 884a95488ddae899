/*
 * Writes texts to a file named from the UTC minute of opening. The file is opened lazily on the
 * first write, reopened when the UTC date changes, and after a failed open retried only once
 * kRetrySeconds have passed since that failure.
 */
#include "TextLog.h"

#include <boost/date_time/posix_time/posix_time.hpp>

#include <iostream>

namespace {

constexpr long kRetrySeconds = 60;

}  // namespace

TextLog::TextLog(std::ostream& err, Clock utcNow)
    : err_(err), utcNow_(utcNow ? std::move(utcNow) : [] { return boost::posix_time::microsec_clock::universal_time(); }) {}

TextLog::TextLog() : TextLog(std::cerr) {}

void TextLog::write(const std::string& text) {
  const boost::posix_time::ptime now = utcNow_();
  if (file_.isOpen()) {
    // Only a change of date reopens the file; a new minute on the same date keeps the current
    // file.
    if (now.date() != fileDate_) open(now);
  } else if (lastFailure_.is_not_a_date_time() || (now - lastFailure_).total_seconds() >= kRetrySeconds) {
    open(now);
  }
  // A failed write is logged by the writer; the next text gets a fresh try.
  if (file_.isOpen()) file_.append(text);
}

void TextLog::open(const boost::posix_time::ptime& now) {
  std::string name;
  try {
    // An exception from naming or opening is treated like a failed open: the writer is closed and
    // the retry delay starts.
    name = logFileName(target_, now, ".log");
    file_.open(name);
  } catch (const std::exception&) {
    file_.close();
  }
  // fileName_ is set even on failure, so fileName() reports the name tried last.
  fileName_ = name;
  if (!file_.isOpen()) {
    lastFailure_ = now;
    err_ << "Error open log file " << name << std::endl;
    return;
  }
  fileDate_ = now.date();
  err_ << "Open log file " << name << std::endl;
}
