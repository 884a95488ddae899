/*
 * Plays a recording or standard input as a finite source of unsigned 8-bit I/Q bytes. runStream
 * reads one buffer after another through fill and hands each to the sink. In real-time mode it
 * then waits on wake_ until the time the bytes delivered so far would take at the stored sample
 * rate. stopStream sets the shared cancel flag and wakes that wait, and fill sees the flag within
 * one poll interval, so a stop from another thread ends runStream promptly.
 */
#include "FileSampleSource.h"

#include "Log.h"
#include "SdrException.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {
// How often a read that waits for a pipe looks at the cancel flag.
constexpr int kPollIntervalMs = 100;
}  // namespace

FileSampleSource::FileSampleSource(const std::string& path, bool realtime) : path_(path), realtime_(realtime) {
  if (path == "-") {
    // Standard input is borrowed rather than opened here, which is why the destructor leaves it
    // open.
    fd_ = STDIN_FILENO;
  } else {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) throw SdrException("--input-file " + path + ": " + std::strerror(errno), -1);
  }
}

FileSampleSource::~FileSampleSource() {
  if (fd_ >= 0 && fd_ != STDIN_FILENO) ::close(fd_);
}

std::string FileSampleSource::name() const { return path_ == "-" ? "standard input" : "file " + path_; }

long FileSampleSource::fill(unsigned char* buffer, std::size_t size) {
  std::size_t got = 0;
  while (got < size && !cancelled()) {
    // A pipe (rtl_sdr ... | kestrix --input-file -) may stay silent: wait in
    // short steps so that a stop is not held up by it.
    pollfd p{fd_, POLLIN, 0};
    const int ready = ::poll(&p, 1, kPollIntervalMs);
    if (ready < 0 && errno != EINTR) return -1;
    // A timeout (0) or an interrupted poll goes round the loop again, which rechecks the cancel
    // flag.
    if (ready <= 0) continue;
    const ssize_t n = ::read(fd_, buffer + got, size - got);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return -1;
    }
    // At end of file the partial count is returned, and runStream ends when it gets a zero count.
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return static_cast<long>(got);
}

int FileSampleSource::runStream(SampleSink& sink, std::size_t bufferBytes) {
  using Clock = std::chrono::steady_clock;
  std::vector<unsigned char> buffer(bufferBytes);
  // There are two bytes per complex sample: at 2,400,000 Hz, 4,800,000 bytes are due one second
  // after start. With a zero rate there is no pacing.
  const double bytesPerSecond = 2.0 * get(Setting::kSampleRateHz);
  const Clock::time_point start = Clock::now();
  uint64_t delivered = 0;
  writeLog(INFO, "FileSampleSource: reading " + name() + (realtime_ ? " at real time" : ""));
  while (!cancelled()) {
    long got = fill(buffer.data(), buffer.size());
    if (got < 0) {
      writeLog(ERROR, "FileSampleSource: " + name() + ": " + std::strerror(errno));
      return -1;
    }
    got &= ~1L;  // whole I/Q pairs only
    if (got == 0 || cancelled()) break;
    sink.onSamples(SampleBuffer{SampleFormat::kCu8, buffer.data(), static_cast<std::size_t>(got)});
    delivered += static_cast<uint64_t>(got);
    if (realtime_ && bytesPerSecond > 0) {
      const auto due = start + std::chrono::duration_cast<Clock::duration>(
                                   std::chrono::duration<double>(static_cast<double>(delivered) / bytesPerSecond));
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait_until(lock, due, [this] { return cancelled(); });
    }
  }
  if (!cancelled()) {
    writeLog(INFO, "FileSampleSource: end of " + name() + " after " + std::to_string(delivered / 2) + " samples");
  }
  return 0;
}

void FileSampleSource::stopStream() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Setting the flag under mutex_ keeps it from landing between the waiting thread's predicate
    // check and its sleep, so the notify cannot be missed.
    cancelled_ = true;
  }
  wake_.notify_all();
}
