#pragma once
// Writes finished log lines to a slow output (standard output, read by a
// terminal, a pipe or journald) from a thread of its own, so that no caller
// ever waits for the reader.
//
// Lines wait in a bounded queue, in the order they were handed over. A line
// that does not fit is dropped and counted; once the writer has caught up
// (the queue is empty again) it writes one WARNING line saying how many lines
// were left off. The output is handed whole batches of lines, each ending in
// a newline, so a reader never sees a line cut by another.
//
// flush() waits, for a bounded time, until every line handed over before the
// call is written; stop() flushes, then ends the thread. A thread stuck in a
// write that never returns is left behind (it holds only state of its own).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class LogWriter {
 public:
  // Writes `text` (one or more lines, each ending in '\n'); may block as long
  // as the reader does. Runs on the writer's thread only.
  using Output = std::function<void(const std::string& text)>;

  static constexpr std::chrono::milliseconds kStopFlushLimit{1000};

  LogWriter(Output output, std::size_t queueLimitBytes);
  // stop(kStopFlushLimit).
  ~LogWriter();
  LogWriter(const LogWriter&) = delete;
  LogWriter& operator=(const LogWriter&) = delete;

  // Any thread, never waits for the output: queues `line` (without its
  // newline). False when it was dropped: the queue is full, or stopped.
  bool write(std::string line);
  // Waits up to `limit` until every line queued before the call has been
  // handed to the output. False when the output did not take them in time.
  bool flush(std::chrono::milliseconds limit);
  // flush(limit), then ends the thread. Idempotent.
  void stop(std::chrono::milliseconds limit = kStopFlushLimit);

  // Lines dropped since the start (any thread).
  uint64_t dropped() const;

 private:
  struct State;
  static void run(const std::shared_ptr<State>& state);
  static void writeBatch(State& s, std::unique_lock<std::mutex>& lock);

  std::shared_ptr<State> state_;
  std::thread thread_;
  std::mutex stopMutex_;
};

// The text of the line written once the writer has caught up after drops.
std::string logLinesDroppedText(uint64_t dropped);
