/*
 * Appends whole records to one file descriptor and reports through writeLog when a run of failed
 * writes begins and when it ends. open and close manage the descriptor; append returns false while
 * it is closed, without counting a lost record.
 */
#include "LogFileWriter.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include "Log.h"

LogFileWriter::LogFileWriter(std::string owner) : owner_(std::move(owner)) {}

LogFileWriter::~LogFileWriter() { close(); }

bool LogFileWriter::open(const std::string& path) {
  close();
  path_ = path;
  // O_APPEND makes every write land at the current end of the file. O_CLOEXEC keeps the descriptor
  // out of exec'd children. 0644 applies only when the file is created.
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  return fd_ >= 0;
}

void LogFileWriter::close() {
  if (fd_ < 0) return;
  ::close(fd_);
  fd_ = -1;
}

bool LogFileWriter::append(std::string_view record) {
  if (fd_ < 0) return false;
  std::string prefixed;
  // A partial record could not be removed earlier, so this record is prefixed with a newline to
  // start a line of its own; the newline then counts as part of the record.
  if (startOnNewLine_) {
    prefixed = "\n" + std::string(record);
    record = prefixed;
  }
  // This remembers the end of the file before the record, as the point to cut back to on a short
  // write; -1 if lseek fails, in which case no cut is tried.
  const off_t before = ::lseek(fd_, 0, SEEK_END);
  std::size_t done = 0;
  int error = 0;
  while (done < record.size()) {
    const ssize_t n = ::write(fd_, record.data() + done, record.size() - done);
    // An interrupted write has written nothing, so it is retried from the same position.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = errno;
      break;
    }
    // A write returning zero is treated as a full disk, so the loop cannot spin forever.
    if (n == 0) {
      error = ENOSPC;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  if (done == record.size()) {
    startOnNewLine_ = false;
    if (failing_) {
      writeLog(NOTICE, owner_ + ": writing to " + path_ + " again; " + std::to_string(lostInEpisode_) +
                           " records were lost meanwhile");
      failing_ = false;
      lostInEpisode_ = 0;
    }
    return true;
  }
  // Cut a partial record back off, so the next one starts a line of its own.
  if (done > 0 && (before < 0 || ::ftruncate(fd_, before) != 0)) startOnNewLine_ = true;
  ++lost_;
  ++lostInEpisode_;
  // Only the first failure of an episode is logged; later failures just add to the two counters.
  if (!failing_) {
    failing_ = true;
    writeLog(ERROR, owner_ + ": write to " + path_ + " failed: " + std::strerror(error) +
                        "; records are lost until it works again");
  }
  return false;
}
