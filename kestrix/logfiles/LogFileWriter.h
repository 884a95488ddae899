#pragma once
// An append-only log file written one whole record at a time. A write that
// fails or stops short (a full disk, a file size limit) never leaves half a
// record behind: the file is cut back to where it ended before the record,
// so it always ends on a complete line. Failures are logged once per episode
// with the system's error text, and the return to normal once with the
// number of records lost meanwhile; every record gets its own try, so the
// log resumes by itself when space returns.
//
// Not locked: the owner serialises its calls.

#include <cstdint>
#include <string>
#include <string_view>

class LogFileWriter {
 public:
  // `owner` starts the log texts, e.g. "TextLog".
  explicit LogFileWriter(std::string owner);
  ~LogFileWriter();
  LogFileWriter(const LogFileWriter&) = delete;
  LogFileWriter& operator=(const LogFileWriter&) = delete;

  // Opens (creating it when needed) `path` for appending; a file already open
  // is closed first. False when it cannot be opened.
  bool open(const std::string& path);
  void close();
  bool isOpen() const { return fd_ >= 0; }

  // Appends `record` whole; false (and nothing of it in the file) when it
  // could not be written.
  bool append(std::string_view record);

  uint64_t recordsLost() const { return lost_; }

 private:
  std::string owner_;
  std::string path_;
  int fd_ = -1;
  bool failing_ = false;          // an episode of failed writes is going on
  bool startOnNewLine_ = false;   // a partial record could not be cut back
  uint64_t lost_ = 0;
  uint64_t lostInEpisode_ = 0;
};
