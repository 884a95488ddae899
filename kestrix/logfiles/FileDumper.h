#pragma once
// The CSV log of --logfile-sbs / --logfile-esbs: owns the FileOutput and moves
// it to a new file (named after the UTC date and minute, LogFileNames.h)
// every day at 00:01 local time, on the I/O thread's timer.
//
// Create with std::make_shared (the timer's completion refers back to the
// dumper weakly). Destruction closes the file and cancels the timer.

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/date_time/posix_time/ptime.hpp>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "FileOutput.h"
#include "LogFileNames.h"
#include "RecordFormats.h"

class FileDumper : public std::enable_shared_from_this<FileDumper> {
 public:
  using Clock = std::function<boost::posix_time::ptime()>;

  FileDumper(boost::asio::io_context& io, std::shared_ptr<AircraftInfoCache> cache);
  ~FileDumper();
  FileDumper(const FileDumper&) = delete;
  FileDumper& operator=(const FileDumper&) = delete;

  // Tests: UTC (file names) and local (rotation) clocks.
  void setClocks(Clock utcNow, Clock localNow);

  void setPath(const std::string& optionValue);
  // Opens the file for the current time (an ERROR line when it cannot be
  // opened), then arms the rotation timer.
  void reopenCurrentFile();
  // Arms the timer for the next 00:01 local time.
  void startTimer();
  // Stops the output if started and cancels the timer (the processor's
  // shutdown).
  void shutdown();

  bool enabled() const { return enabled_.load(); }
  void setEnabled(bool on) { enabled_.store(on); }
  const std::shared_ptr<FileOutput>& output() const { return output_; }
  std::string currentFileName() const;

 private:
  void configureRetry();

  boost::asio::steady_timer timer_;
  std::shared_ptr<FileOutput> output_;
  LogFileTarget target_;
  Clock utcNow_;
  Clock localNow_;
  std::atomic<bool> enabled_{false};
};

// The receiver start-up's CSV log: a dumper on `path` writing `format` (sbs
// or esbs), its output started and its first file opened, enabled.
std::shared_ptr<FileDumper> createCsvLog(boost::asio::io_context& io, std::shared_ptr<AircraftInfoCache> cache,
                                         const std::string& path, FeedFormat format);
