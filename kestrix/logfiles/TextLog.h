#pragma once
// The text log of --logfile: the console text of every message, in a file
// named after the UTC date and minute it was opened (LogFileNames.h), with a
// new file at the first message of each UTC date. Files are appended to, so
// a restart within the same minute keeps what was written before. Opening is
// reported on standard error ("Open log file <name>", or "Error open log file
// <name>" when it fails, in which case the texts are dropped and opening is
// tried again a minute later). Each text is written whole or not at all
// (LogFileWriter): a full disk is logged and tears no text.
//
// Not locked: the message processor writes under its own lock.

#include <boost/date_time/gregorian/gregorian_types.hpp>
#include <boost/date_time/posix_time/ptime.hpp>

#include <fstream>
#include <functional>
#include <iosfwd>
#include <string>

#include "LogFileNames.h"
#include "LogFileWriter.h"

class TextLog {
 public:
  using Clock = std::function<boost::posix_time::ptime()>;  // UTC

  explicit TextLog(std::ostream& err, Clock utcNow = {});
  TextLog();

  void setPath(const std::string& optionValue) { target_ = splitLogPath(optionValue); }
  // Appends `text` to the file of the current UTC date and flushes.
  void write(const std::string& text);

  bool isOpen() const { return file_.isOpen(); }
  const std::string& fileName() const { return fileName_; }

 private:
  void open(const boost::posix_time::ptime& now);

  std::ostream& err_;
  Clock utcNow_;
  LogFileTarget target_;
  LogFileWriter file_{"TextLog"};
  std::string fileName_;
  boost::gregorian::date fileDate_;           // of the open file
  boost::posix_time::ptime lastFailure_;      // of the last failed open
};
