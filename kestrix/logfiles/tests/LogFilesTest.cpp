/*
 * Tests the naming of log files, the text log, the CSV log driven through FileDumper, and
 * LogFileWriter under a file size limit. Every test uses a temporary directory and FakeClock
 * readings in place of the system time, so file names are known in advance. contents() reads files
 * back byte for byte for exact comparison. The CSV tests call send() and reopenCurrentFile()
 * themselves, so sending and rotation happen at chosen clock times.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/filesystem.hpp>

#include <atomic>
#include <csignal>
#include <fstream>
#include <fstream>
#include <sstream>
#include <thread>

#include "ChildTest.h"
#include "FileDumper.h"
#include "LogFileWriter.h"
#include "LogFileNames.h"
#include "RecordFormats.h"
#include "TestMessages.h"
#include "TextLog.h"

#include "Log.h"
#include "LogCapture.h"
#include "TempDir.h"

using boost::gregorian::date;
using boost::posix_time::ptime;
using boost::posix_time::time_duration;
namespace fs = boost::filesystem;

namespace {

ptime at(int y, int mo, int d, int h, int mi, int s, int ms = 0) {
  return ptime(date(y, mo, d), time_duration(h, mi, s) + boost::posix_time::milliseconds(ms));
}

// Binary mode keeps the CRLF of each record, so comparisons are exact to the byte.
std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Every message has the same receive time and differs only in the number passed to downlink; its
// text holds a CRLF.
Message message(int n) {
  Message m = downlink(at(2019, 3, 7, 13, 5, 9), "N" + std::to_string(n), "LINE1\r\nLINE2");
  m.msgno = "M01A";
  m.flightid = "AB1234";
  return m;
}

// A settable clock, safe to read from several threads.
class FakeClock {
 public:
  // Time is kept as microseconds since 1970 in an atomic, so one thread can set it while another
  // reads it. fn() captures this, so the clock must outlive whatever holds the function.
  explicit FakeClock(ptime start) : micros_((start - epoch()).total_microseconds()) {}
  void set(ptime t) { micros_ = (t - epoch()).total_microseconds(); }
  void advance(time_duration d) { micros_ += d.total_microseconds(); }
  ptime now() const { return epoch() + boost::posix_time::microseconds(micros_.load()); }
  std::function<ptime()> fn() const {
    return [this] { return now(); };
  }

 private:
  static ptime epoch() { return ptime(date(1970, 1, 1)); }
  std::atomic<int64_t> micros_;
};

}  // namespace

TEST(LogFileNames, DirectoryDateMinuteAndName) {
  const ptime when = at(2019, 3, 7, 13, 5, 9);
  struct Case {
    const char* option;
    const char* extension;
    const char* expected;
  };
  const Case cases[] = {
      {"logs/air", ".log", "logs/20190307-1305-air.log"},
      {"logs/", ".log", "logs/20190307-1305.log"},
      {"air", ".log", "20190307-1305-air.log"},  // the working directory, not the root
      {"./air", ".csv", "20190307-1305-air.csv"},
      {"/var/log/kx/air", ".csv", "/var/log/kx/20190307-1305-air.csv"},
      {"/air", ".csv", "/20190307-1305-air.csv"},
  };
  // Streaming the option into the failure message names the case that failed.
  for (const auto& c : cases) EXPECT_EQ(logFileName(splitLogPath(c.option), when, c.extension), c.expected) << c.option;
  // 00:00:59 stays in minute 0000; the seconds never round the minute up.
  EXPECT_EQ(logFileName(splitLogPath("x"), at(2020, 12, 31, 0, 0, 59), ".log"), "20201231-0000-x.log");
}

TEST(LogFileNames, RotationIsAtOneMinutePastNextLocalMidnight) {
  // 23:59:59.5 to 00:01:00 of the next day is 60.5 s; the whole seconds are 60.
  EXPECT_EQ(secondsUntilRotation(at(2019, 3, 7, 23, 59, 59, 500)), 60);  // 60.5: the fraction is dropped
  EXPECT_EQ(secondsUntilRotation(at(2019, 3, 7, 12, 0, 0)), 12 * 3600 + 60);
  EXPECT_EQ(secondsUntilRotation(at(2019, 3, 8, 0, 0, 30)), 86430);  // the next day's, not today's
  EXPECT_EQ(secondsUntilRotation(at(2019, 3, 8, 0, 1, 0)), 86400);
  // The next day of 31 December is 1 January, 3600 + 60 seconds later.
  EXPECT_EQ(secondsUntilRotation(at(2019, 12, 31, 23, 0, 0)), 3660);
}

// The first file keeps its 13:05 name through 23:59 of the same date. The first write on the new
// date opens a second file named from 00:00, and each open is reported once on err.
TEST(TextLogTest, NewFileAtEachUtcDate) {
  TempDir dir("kx-logfiles");
  FakeClock clock(at(2019, 3, 7, 13, 5, 9));
  std::ostringstream err;
  TextLog log(err, clock.fn());
  log.setPath(dir.file("air"));
  log.write("first\r\n");
  clock.set(at(2019, 3, 7, 23, 59, 0));
  log.write("second\r\n");
  clock.set(at(2019, 3, 8, 0, 0, 12));
  log.write("third\r\n");
  const std::string day1 = dir.file("20190307-1305-air.log");
  const std::string day2 = dir.file("20190308-0000-air.log");
  EXPECT_EQ(contents(day1), "first\r\nsecond\r\n");
  EXPECT_EQ(contents(day2), "third\r\n");
  EXPECT_EQ(err.str(), "Open log file " + day1 + "\nOpen log file " + day2 + "\n");
}

TEST(TextLogTest, RestartWithinTheSameMinuteAppends) {
  TempDir dir("kx-logfiles");
  FakeClock clock(at(2019, 3, 7, 13, 5, 9));
  std::ostringstream err;
  {
    TextLog log(err, clock.fn());
    log.setPath(dir.file("air"));
    log.write("before restart\r\n");
  }
  // 13:05:29 is still minute 1305, so the second TextLog opens the same name and appends to it.
  clock.advance(boost::posix_time::seconds(20));
  TextLog log(err, clock.fn());
  log.setPath(dir.file("air"));
  log.write("after restart\r\n");
  EXPECT_EQ(contents(dir.file("20190307-1305-air.log")), "before restart\r\nafter restart\r\n");
}

// The directory does not exist, so the open at 13:05:09 fails. The write 59 s later is within the
// retry delay, so there is still only one error line. At 60 s the open is retried, and the file is
// named from that minute, 1306.
TEST(TextLogTest, UnopenableFileIsReportedAndRetriedAMinuteLater) {
  TempDir dir("kx-logfiles");
  FakeClock clock(at(2019, 3, 7, 13, 5, 9));
  std::ostringstream err;
  TextLog log(err, clock.fn());
  log.setPath(dir.file("missing/air"));
  log.write("lost\r\n");
  clock.advance(boost::posix_time::seconds(59));
  log.write("lost too\r\n");
  EXPECT_EQ(err.str(), "Error open log file " + (dir.file("missing/20190307-1305-air.log")) + "\n");
  EXPECT_FALSE(log.isOpen());

  fs::create_directories(dir.file("missing"));
  clock.advance(boost::posix_time::seconds(1));
  log.write("kept\r\n");
  const std::string name = dir.file("missing/20190307-1306-air.log");
  EXPECT_EQ(contents(name), "kept\r\n");
  EXPECT_NE(err.str().find("\nOpen log file " + name + "\n"), std::string::npos);
}

TEST(TextLogTest, OptionWithoutDirectoryWritesIntoTheWorkingDirectory) {
  TempDir dir("kx-logfiles");
  // The disabled test is run in a child process whose working directory is dir, so the relative
  // name "air" resolves there.
  const ChildTestResult child = runChildTest("TextLogInWorkingDirectory.DISABLED_WritesThere", dir.path());
  EXPECT_TRUE(child.passed) << child.output;
  EXPECT_EQ(contents(dir.file("20190307-1305-air.log")), "here\r\n");
}

// Started by the test above, in its directory.
TEST(TextLogInWorkingDirectory, DISABLED_WritesThere) {
  // When run outside that child, the test skips instead of writing into the real working
  // directory.
  if (!inChildTestDirectory()) GTEST_SKIP() << "started by TextLogTest.OptionWithoutDirectoryWritesIntoTheWorkingDirectory";
  std::ostringstream err;
  TextLog log(err, [] { return at(2019, 3, 7, 13, 5, 9); });
  log.setPath("air");
  log.write("here\r\n");
  EXPECT_EQ(err.str(), "Open log file 20190307-1305-air.log\n");
}

namespace {

// The fake clocks are set before reopenCurrentFile, so the first file is named from the fake UTC
// time.
std::shared_ptr<FileDumper> makeDumper(boost::asio::io_context& io, FakeClock& utc, FakeClock& local,
                                       const std::string& path, FeedFormat format) {
  auto dumper = std::make_shared<FileDumper>(io, nullptr);
  dumper->setClocks(utc.fn(), local.fn());
  dumper->setPath(path);
  dumper->output()->setFormat(format);
  dumper->output()->setStarted(true);
  dumper->reopenCurrentFile();
  dumper->setEnabled(true);
  return dumper;
}

}  // namespace

TEST(CsvLog, RecordsAreFlushedOneByOneAndRotationMovesToANewFile) {
  LogCapture log;
  TempDir dir("kx-logfiles");
  boost::asio::io_context io;
  // Local time is two hours ahead of UTC.
  FakeClock utc(at(2019, 3, 7, 21, 59, 59));
  FakeClock local(at(2019, 3, 7, 23, 59, 59));
  auto dumper = makeDumper(io, utc, local, dir.file("air"), FeedFormat::Sbs);
  // Local 23:59:59 to 00:01:00 of the next day is 61 s.
  EXPECT_NE(log.text().find("DEBUG    FileDumper::startTimer(): timer expired in 61\n"), std::string::npos)
      << log.text();

  // The file name uses the UTC time (21:59), not the local time two hours ahead.
  const std::string first = dir.file("20190307-2159-air.csv");
  dumper->output()->send(message(1));
  EXPECT_EQ(contents(first), formatSbsLine(message(1)));  // on disk before the next message
  dumper->output()->send(message(2));
  EXPECT_EQ(contents(first), formatSbsLine(message(1)) + formatSbsLine(message(2)));

  // The rotation at 00:01 local: a new file named after the UTC time.
  utc.set(at(2019, 3, 7, 22, 1, 0));
  local.set(at(2019, 3, 8, 0, 1, 0));
  dumper->reopenCurrentFile();
  // Exactly at 00:01 local, the next rotation is a full day of 86400 s away.
  EXPECT_NE(log.text().find("FileDumper::startTimer(): timer expired in 86400\n"), std::string::npos);
  dumper->output()->send(message(3));
  EXPECT_EQ(contents(dir.file("20190307-2201-air.csv")), formatSbsLine(message(3)));
  // The old file keeps exactly its two records after rotation.
  EXPECT_EQ(contents(first).size(), 2 * formatSbsLine(message(1)).size());

  // Shutting down closes the file and the pending timer ends quietly.
  dumper.reset();
  // Running the io_context lets the cancelled timer's handler run and log its abort.
  io.run();
  EXPECT_NE(log.text().find("DEBUG    File::Dumper: timer aborted\n"), std::string::npos);
}

TEST(CsvLog, ExtendedFormatAndRestartInTheSameMinuteAppends) {
  TempDir dir("kx-logfiles");
  boost::asio::io_context io;
  FakeClock utc(at(2019, 3, 7, 13, 5, 9));
  FakeClock local(at(2019, 3, 7, 14, 5, 9));
  const std::string file = dir.file("20190307-1305-ext.csv");
  // The first dumper is a temporary that is destroyed at the end of this statement. The second
  // runs at 13:05:39, in the same minute, so both records end up in one file.
  makeDumper(io, utc, local, dir.file("ext"), FeedFormat::Esbs)->output()->send(message(1));
  utc.advance(boost::posix_time::seconds(30));
  makeDumper(io, utc, local, dir.file("ext"), FeedFormat::Esbs)->output()->send(message(2));
  EXPECT_EQ(contents(file), formatEsbsLine(message(1), static_cast<const AircraftInfoCache*>(nullptr)) +
                                formatEsbsLine(message(2), static_cast<const AircraftInfoCache*>(nullptr)));
}

TEST(CsvLog, UnopenableFileIsRetriedOnALaterSendAtMostOnceAMinute) {
  LogCapture log;
  TempDir dir("kx-logfiles");
  boost::asio::io_context io;
  FakeClock utc(at(2019, 3, 7, 13, 5, 9));
  FakeClock local(at(2019, 3, 7, 13, 5, 9));
  auto dumper = makeDumper(io, utc, local, dir.file("later/air"), FeedFormat::Sbs);
  const std::string error = "ERROR    FileDumper::reopenCurrentFile() unable to open ";
  EXPECT_NE(log.text().find(error + (dir.file("later/20190307-1305-air.csv")) + "\n"), std::string::npos);

  fs::create_directories(dir.file("later"));
  utc.advance(boost::posix_time::seconds(30));
  // Only 30 s have passed since the failed open, so there is no new open and the message is
  // dropped.
  dumper->output()->send(message(1));  // too soon: dropped
  EXPECT_FALSE(dumper->output()->isOpen());
  utc.advance(boost::posix_time::seconds(30));
  dumper->output()->send(message(2));
  EXPECT_EQ(contents(dir.file("later/20190307-1306-air.csv")), formatSbsLine(message(2)));
  std::size_t errors = 0;
  for (std::size_t p = log.text().find(error); p != std::string::npos; p = log.text().find(error, p + 1)) ++errors;
  // The dropped send did not retry, so the open error appears only once.
  EXPECT_EQ(errors, 1u);
}

// One thread moves UTC through minutes 13:01 to 13:39 and rotates while the main thread sends 2000
// records. Every file must hold only whole records, and together they must hold all 2000.
TEST(CsvLog, RotationOnAnotherThreadNeverSplitsARecord) {
  TempDir dir("kx-logfiles");
  boost::asio::io_context io;
  FakeClock utc(at(2019, 3, 7, 13, 0, 0));
  FakeClock local(at(2019, 3, 7, 13, 0, 0));
  auto dumper = makeDumper(io, utc, local, dir.file("air"), FeedFormat::Sbs);
  std::atomic<bool> done{false};
  std::thread rotation([&] {
    for (int minute = 1; minute < 40 && !done; ++minute) {
      utc.set(at(2019, 3, 7, 13, minute, 0));
      dumper->reopenCurrentFile();
      std::this_thread::yield();
    }
  });
  const Message m = message(1);
  for (int i = 0; i < 2000; ++i) dumper->output()->send(m);
  done = true;
  rotation.join();
  std::size_t records = 0;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    const std::string text = contents(entry.path().string());
    const std::string line = formatSbsLine(m);
    // A file whose size is not a multiple of one line must contain a torn record.
    ASSERT_EQ(text.size() % line.size(), 0u);
    for (std::size_t at = 0; at < text.size(); at += line.size()) ASSERT_EQ(text.compare(at, line.size(), line), 0);
    records += text.size() / line.size();
  }
  EXPECT_EQ(records, 2000u);
}

namespace {

// Limits the size of files this process writes, as a full disk does: a write
// beyond the limit stops short or fails. Restored on destruction.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    // Ignoring SIGXFSZ makes a write past the limit return an error instead of ending the test
    // process.
    previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);  // the write fails instead of ending the process
    set(bytes);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previousHandler_);
  }
  void set(rlim_t bytes) {
    rlimit limit = saved_;
    // The soft limit cannot exceed the hard limit, so the requested size is capped at it.
    limit.rlim_cur = std::min(bytes, saved_.rlim_max);
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  void lift() { setrlimit(RLIMIT_FSIZE, &saved_); }

 private:
  rlimit saved_{};
  void (*previousHandler_)(int) = SIG_DFL;
};

}  // namespace

// The disk fills in the middle of a record, then space returns: the file
// holds only whole records, the failure and the recovery are each logged
// once, and the records in between are counted as lost.
TEST(LogFileWriterTest, FullDiskLeavesNoTornRecordAndTheLogResumes) {
  LogCapture log;
  TempDir dir("kx-logfiles");
  const std::string path = dir.file("full.log");
  LogFileWriter writer("TextLog");
  ASSERT_TRUE(writer.open(path));
  const std::string record = std::string(99, 'x') + "\n";
  {
    // Records are 100 bytes each. Two fill 200 bytes, and the third stops at 250 after 50 bytes
    // and is cut back to 200. The fourth goes the same way, so both count as lost, and the error
    // text is strerror's EFBIG text.
    FileSizeLimit limit(250);  // two records and half of the third fit
    EXPECT_TRUE(writer.append(record));
    EXPECT_TRUE(writer.append(record));
    EXPECT_FALSE(writer.append(record));
    EXPECT_FALSE(writer.append(record));
    EXPECT_EQ(contents(path), record + record);
    limit.lift();
    // The first success after lifting the limit ends the episode and logs the count of 2.
    EXPECT_TRUE(writer.append("after\n"));
  }
  EXPECT_EQ(contents(path), record + record + "after\n");
  EXPECT_EQ(writer.recordsLost(), 2u);
  EXPECT_EQ(log.count("ERROR    TextLog: write to " + path + " failed: File too large; records are lost until it "
                      "works again"),
            1u)
      << log.text();
  EXPECT_EQ(log.count("NOTICE   TextLog: writing to " + path + " again; 2 records were lost meanwhile"), 1u)
      << log.text();
}
