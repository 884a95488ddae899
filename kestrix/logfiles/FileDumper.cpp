/*
 * Keeps a FileOutput writing CSV records and moves it to a fresh file on a steady timer.
 * reopenCurrentFile opens the name built from target_ and the UTC clock, then startTimer arms the
 * timer from the local clock, and the timer's completion calls reopenCurrentFile again; this loop
 * runs until shutdown cancels it. setPath and setClocks each rebuild the output's retry callback.
 * That callback holds copies of the target and UTC clock, so a later change only reaches it
 * through configureRetry.
 */
#include "FileDumper.h"

#include <boost/asio/error.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>

#include <chrono>
#include <stdexcept>

#include "Log.h"

// Names use the UTC microsecond clock and rotation uses the local second clock; the output stays
// Sbs until createCsvLog sets the format.
FileDumper::FileDumper(boost::asio::io_context& io, std::shared_ptr<AircraftInfoCache> cache)
    : timer_(io),
      output_(std::make_shared<FileOutput>(std::move(cache))),
      utcNow_([] { return boost::posix_time::microsec_clock::universal_time(); }),
      localNow_([] { return boost::posix_time::second_clock::local_time(); }) {
  output_->setFormat(FeedFormat::Sbs);
}

FileDumper::~FileDumper() { shutdown(); }

void FileDumper::setClocks(Clock utcNow, Clock localNow) {
  utcNow_ = std::move(utcNow);
  localNow_ = std::move(localNow);
  configureRetry();
}

void FileDumper::setPath(const std::string& optionValue) {
  target_ = splitLogPath(optionValue);
  configureRetry();
}

void FileDumper::configureRetry() {
  // A file that failed to open is retried from the output's send().
  const LogFileTarget target = target_;
  const Clock utcNow = utcNow_;
  output_->setRetry([target, utcNow] { return logFileName(target, utcNow(), ".csv"); }, utcNow);
}

std::string FileDumper::currentFileName() const { return logFileName(target_, utcNow_(), ".csv"); }

// A failed open is only logged and the timer is still armed. open() has already marked the file as
// wanted, so the output's send() can open it later.
void FileDumper::reopenCurrentFile() {
  try {
    output_->open(currentFileName());
  } catch (const std::runtime_error& e) {
    writeLog(ERROR, std::string("FileDumper::reopenCurrentFile() ") + e.what());
  }
  startTimer();
}

void FileDumper::startTimer() {
  const long seconds = secondsUntilRotation(localNow_());
  writeLog(DEBUG, "FileDumper::startTimer(): timer expired in " + std::to_string(seconds));
  timer_.expires_after(std::chrono::seconds(seconds));
  timer_.async_wait([weak = weak_from_this()](const boost::system::error_code& ec) {
    const auto self = weak.lock();
    // The completion holds only a weak pointer, so a dumper that is gone, or a cancelled wait,
    // does nothing.
    if (ec == boost::asio::error::operation_aborted || !self) {
      writeLog(DEBUG, "File::Dumper: timer aborted");
      return;
    }
    // No new wait is armed here, so rotation stops after any other timer error.
    if (ec) {
      writeLog(ERROR, "FileDumper::startTimer(): timer error " + ec.message());
      return;
    }
    self->reopenCurrentFile();
  });
}

void FileDumper::shutdown() {
  // stop() runs only on a started output; it closes the file and ends send()'s retries.
  enabled_.store(false);
  if (output_->started()) {
    output_->stop();
    output_->setStarted(false);
  }
  timer_.cancel();
}

std::shared_ptr<FileDumper> createCsvLog(boost::asio::io_context& io, std::shared_ptr<AircraftInfoCache> cache,
                                         const std::string& path, FeedFormat format) {
  auto dumper = std::make_shared<FileDumper>(io, std::move(cache));
  // The path is set before the first open, so the file name and the retry callback both use it.
  dumper->setPath(path);
  dumper->output()->setFormat(format);
  if (!dumper->output()->started()) {
    dumper->output()->setStarted(true);
    dumper->output()->start();
  }
  dumper->reopenCurrentFile();
  dumper->setEnabled(true);
  return dumper;
}
