#include "LogWriter.h"

#include "GuardedThread.h"
#include "Log.h"

#include <boost/date_time/posix_time/posix_time.hpp>

#include <condition_variable>
#include <deque>
#include <exception>

// Everything the thread touches lives here, owned jointly by the writer and
// the thread, so a thread left behind in a stalled write never reaches freed
// memory.
struct LogWriter::State {
  Output output;
  std::size_t queueLimitBytes;
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::string> queue;  // guarded by mutex, like everything below
  std::size_t queuedBytes = 0;  // of the lines in the queue, newlines counted
  uint64_t queued = 0;   // lines accepted since the start
  uint64_t written = 0;  // lines handed to the output since the start
  uint64_t dropped = 0;
  uint64_t droppedSinceReport = 0;
  bool stopping = false;
};

std::string logLinesDroppedText(uint64_t dropped) {
  return "Log: standard output was too slow; " + std::to_string(dropped) +
         " lines were left off the console";
}

LogWriter::LogWriter(Output output, std::size_t queueLimitBytes) : state_(std::make_shared<State>()) {
  state_->output = std::move(output);
  state_->queueLimitBytes = queueLimitBytes;
  thread_ = startGuardedThread("Log writer", [state = state_] { run(state); });
}

LogWriter::~LogWriter() { stop(); }

bool LogWriter::write(std::string line) {
  State& s = *state_;
  bool dropped = false;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.stopping) return false;
    if (s.queuedBytes + line.size() + 1 > s.queueLimitBytes) {
      ++s.dropped;
      ++s.droppedSinceReport;
      dropped = true;
    } else {
      s.queuedBytes += line.size() + 1;
      s.queue.push_back(std::move(line));
      ++s.queued;
    }
  }
  // A drop wakes the writer too: when it is idle (a line longer than the
  // whole queue), it reports at once.
  s.changed.notify_all();
  return !dropped;
}

void LogWriter::run(const std::shared_ptr<State>& state) {
  State& s = *state;
  std::unique_lock<std::mutex> lock(s.mutex);
  for (;;) {
    s.changed.wait(lock, [&s] { return s.stopping || !s.queue.empty() || s.droppedSinceReport > 0; });
    if (s.queue.empty() && s.droppedSinceReport == 0) return;  // stopping, and everything written
    writeBatch(s, lock);
  }
}

// Hands everything queued to the output in one piece (without the lock),
// then, when the queue is empty and lines were dropped, the count.
void LogWriter::writeBatch(State& s, std::unique_lock<std::mutex>& lock) {
  std::string text;
  text.reserve(s.queuedBytes);
  const std::size_t lines = s.queue.size();
  for (const std::string& line : s.queue) {
    text += line;
    text += '\n';
  }
  s.queue.clear();
  s.queuedBytes = 0;
  if (lines > 0) {
    lock.unlock();
    try {
      s.output(text);
    } catch (const std::exception&) {
      // Nowhere to report it: the output is the log itself. The lines are lost.
    }
    lock.lock();
  }
  if (s.queue.empty() && s.droppedSinceReport > 0) {
    const uint64_t dropped = s.droppedSinceReport;
    s.droppedSinceReport = 0;
    lock.unlock();
    const std::string note = formatLogLine(WARNING, logLinesDroppedText(dropped),
                                           boost::posix_time::microsec_clock::local_time());
    try {
      s.output(note + "\n");
    } catch (const std::exception&) {
    }
    lock.lock();
  }
  // Counted only now, so that a flush also waits for the count of lost lines.
  s.written += lines;
  s.changed.notify_all();
}

bool LogWriter::flush(std::chrono::milliseconds limit) {
  State& s = *state_;
  std::unique_lock<std::mutex> lock(s.mutex);
  const uint64_t target = s.queued;
  return s.changed.wait_for(lock, limit, [&s, target] { return s.written >= target; });
}

void LogWriter::stop(std::chrono::milliseconds limit) {
  std::lock_guard<std::mutex> serialise(stopMutex_);
  if (!thread_.joinable()) return;
  const bool written = flush(limit);
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->stopping = true;
    // What the output did not take in time is given up, so the thread ends
    // as soon as its current write returns.
    state_->queue.clear();
    state_->queuedBytes = 0;
  }
  state_->changed.notify_all();
  if (written) {
    thread_.join();
  } else {
    thread_.detach();  // stuck in a write: it keeps its share of the state
  }
}

uint64_t LogWriter::dropped() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->dropped;
}
