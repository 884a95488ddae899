#pragma once
// Console text of the messages, written by a thread of its own so that a
// console reader that stalls (a full pipe, a paused terminal) delays only the
// console: the output stage hands the text over and goes on with the logs,
// the caches and the web page.
//
// Like the log's lines, the text never waits for the console reader: the
// queue of unwritten text is bounded (the console queue limit of the log,
// KX_CONSOLE_QUEUE_BYTES); text that does not fit is dropped, counted, logged
// when the episode starts and, with the number of messages lost, once the
// writer has caught up. A reader that goes away for good
// (EPIPE) ends the console output with one log line. stop() gives the thread
// a bounded time to write what is queued, so a stalled reader cannot hold up
// the program's shutdown.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "Log.h"

class ConsoleWriter {
 public:
  static constexpr std::size_t kQueueLimitBytes = 4 << 20;  // the default of consoleQueueLimitBytes()
  static constexpr std::chrono::milliseconds kStopFlushLimit{500};

  // Writes to `stream` (standard output when null) from a thread started
  // here, holding at most `queueLimitBytes` of text.
  explicit ConsoleWriter(std::ostream* stream = nullptr, std::size_t queueLimitBytes = consoleQueueLimitBytes());
  // stop(), then lets go of the thread.
  ~ConsoleWriter();
  ConsoleWriter(const ConsoleWriter&) = delete;
  ConsoleWriter& operator=(const ConsoleWriter&) = delete;

  // Where the text goes from the next write on (null: standard output).
  void setStream(std::ostream* stream);
  // Queues `text`; any thread. Dropped (and counted) when the queue is full
  // or the console has ended.
  void write(std::string text);
  // Waits up to `limit` for the queue to be written, then ends the thread.
  // A thread still stuck in a write after that is left behind (detached); it
  // only holds state of its own. Idempotent.
  void stop(std::chrono::milliseconds limit = kStopFlushLimit);

  // Statistics (any thread).
  uint64_t dropped() const;
  bool ended() const;  // the reader went away

 private:
  struct State;
  static void run(const std::shared_ptr<State>& state);

  std::shared_ptr<State> state_;
  std::thread thread_;
  std::mutex stopMutex_;
};
