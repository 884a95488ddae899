/*
 * Writes one sbs or extended sbs record per message into a LogFileWriter, under a mutex that
 * open(), stop() and send() all take. open() marks the file as wanted. If the file is closed while
 * it is wanted, send() retries with a name from makeFileName_, spaced by utcNow_ and lastAttempt_.
 */
#include "FileOutput.h"

#include <boost/date_time/posix_time/posix_time.hpp>

#include <stdexcept>

#include "Log.h"
#include "RecordFormats.h"

FileOutput::FileOutput(std::shared_ptr<AircraftInfoCache> cache)
    : BaseOutputFeed("FileOutput", FeedFormat::Sbs),
      cache_(std::move(cache)),
      utcNow_([] { return boost::posix_time::microsec_clock::universal_time(); }) {}

void FileOutput::setRetry(std::function<std::string()> makeFileName, Clock utcNow) {
  std::lock_guard<std::mutex> guard(mutex_);
  makeFileName_ = std::move(makeFileName);
  // An empty clock keeps the current one.
  if (utcNow) utcNow_ = std::move(utcNow);
}

void FileOutput::stop() {
  std::lock_guard<std::mutex> guard(mutex_);
  wanted_ = false;
  file_.close();
}

void FileOutput::open(const std::string& fileName) {
  std::lock_guard<std::mutex> guard(mutex_);
  wanted_ = true;
  openLocked(fileName);
}

// fileName_ is recorded even when the open fails; lastAttempt_ is set only then.
void FileOutput::openLocked(const std::string& fileName) {
  fileName_ = fileName;
  if (!file_.open(fileName)) {
    lastAttempt_ = utcNow_();
    throw std::runtime_error("unable to open " + fileName);
  }
}

void FileOutput::send(const Message& message) {
  const FeedFormat format = this->format();
  if (format != FeedFormat::Sbs && format != FeedFormat::Esbs) return;
  std::lock_guard<std::mutex> guard(mutex_);
  if (!file_.isOpen()) {
    if (!wanted_ || !makeFileName_) return;
    const boost::posix_time::ptime now = utcNow_();
    // With kRetrySeconds 60, if the last failure was at 12:00:00, a send at 12:00:59 (59 s) writes
    // nothing and one at 12:01:00 tries again.
    if (!lastAttempt_.is_not_a_date_time() && (now - lastAttempt_).total_seconds() < kRetrySeconds) return;
    try {
      openLocked(makeFileName_());
    } catch (const std::runtime_error& e) {
      writeLog(ERROR, std::string("FileDumper::reopenCurrentFile() ") + e.what());
      return;
    }
  }
  const std::string record = format == FeedFormat::Sbs ? formatSbsLine(message) : formatEsbsLine(message, cache_.get());
  // A failed write is logged by the writer; the next record gets a fresh try.
  file_.append(record);
}

bool FileOutput::isOpen() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return file_.isOpen();
}

std::string FileOutput::fileName() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return fileName_;
}
