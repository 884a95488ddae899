#pragma once
// The CSV log's file: one sbs (format 0) or extended sbs (format 3) record per
// message, flushed at once. open() (rotation, on the I/O thread) and send()
// (the processor's output thread) take one common lock, so a record is never
// written into a file that is being replaced. A file that could not be
// opened is tried again on a later send(), at most once a minute. Records
// are written whole or not at all (LogFileWriter): a full disk is logged and
// never leaves a torn line.

#include <boost/date_time/posix_time/ptime.hpp>

#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "BaseOutputFeed.h"
#include "LogFileWriter.h"

class AircraftInfoCache;

class FileOutput : public BaseOutputFeed {
 public:
  using Clock = std::function<boost::posix_time::ptime()>;
  static constexpr long kRetrySeconds = 60;

  explicit FileOutput(std::shared_ptr<AircraftInfoCache> cache);

  void start() override {}
  // Closes the file.
  void stop() override;
  // Writes the message's record (sbs or extended sbs; other formats write
  // nothing) and flushes.
  void send(const Message& message) override;

  // Opens `fileName` for appending (a file already open is closed first).
  // Throws std::runtime_error "unable to open <fileName>".
  void open(const std::string& fileName);

  // Where a failed file is retried from: a fresh file name, and the clock
  // that spaces the attempts.
  void setRetry(std::function<std::string()> makeFileName, Clock utcNow);

  bool isOpen() const;
  std::string fileName() const;

 private:
  void openLocked(const std::string& fileName);

  mutable std::mutex mutex_;
  LogFileWriter file_{"FileOutput"};
  std::string fileName_;
  std::shared_ptr<AircraftInfoCache> cache_;
  std::function<std::string()> makeFileName_;
  Clock utcNow_;
  boost::posix_time::ptime lastAttempt_;  // of the last failed open
  bool wanted_ = false;                   // a file should be open
};
