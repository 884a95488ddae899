/*
 * Writes each message as an SBS or ESBS record to a file opened for appending. open() marks the
 * file as wanted and throws when it cannot be opened. While the file is closed, send() retries
 * through the setRetry() name maker, at most once every kRetrySeconds by the injectable clock.
 * stop() closes the file and ends the retries. One mutex guards all members.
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
  if (utcNow) utcNow_ = std::move(utcNow);
}

void FileOutput::stop() {
  std::lock_guard<std::mutex> guard(mutex_);
  wanted_ = false;
  if (stream_.is_open()) stream_.close();
}

void FileOutput::open(const std::string& fileName) {
  std::lock_guard<std::mutex> guard(mutex_);
  wanted_ = true;
  openLocked(fileName);
}

void FileOutput::openLocked(const std::string& fileName) {
  if (stream_.is_open()) stream_.close();
  // Clears error flags left by the earlier stream before it is reused.
  stream_.clear();
  fileName_ = fileName;
  stream_.open(fileName, std::ios::out | std::ios::app | std::ios::binary);
  if (!stream_.is_open()) {
    // The time of the failed open is what send() measures its retry interval from.
    lastAttempt_ = utcNow_();
    throw std::runtime_error("unable to open " + fileName);
  }
}

void FileOutput::send(const Message& message) {
  const FeedFormat format = this->format();
  // Other feed formats write nothing to the file.
  if (format != FeedFormat::Sbs && format != FeedFormat::Esbs) return;
  std::lock_guard<std::mutex> guard(mutex_);
  if (!stream_.is_open()) {
    if (!wanted_ || !makeFileName_) return;
    const boost::posix_time::ptime now = utcNow_();
    // Before any failure lastAttempt_ is not a date, so the first retry goes ahead. After a failed
    // open, messages that arrive within kRetrySeconds are skipped without being written.
    if (!lastAttempt_.is_not_a_date_time() && (now - lastAttempt_).total_seconds() < kRetrySeconds) return;
    try {
      openLocked(makeFileName_());
    } catch (const std::runtime_error& e) {
      writeLog(ERROR, std::string("FileDumper::reopenCurrentFile() ") + e.what());
      return;
    }
  }
  const std::string record = format == FeedFormat::Sbs ? formatSbsLine(message) : formatEsbsLine(message, cache_.get());
  stream_.write(record.data(), static_cast<std::streamsize>(record.size()));
  stream_.flush();
  // Clearing the flags lets the next record be tried after a failed write.
  if (!stream_.good()) stream_.clear();  // a full disk must not silence the log for good
}

bool FileOutput::isOpen() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return stream_.is_open();
}

std::string FileOutput::fileName() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return fileName_;
}
