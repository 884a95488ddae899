#include "ConsoleWriter.h"

#include "GuardedThread.h"

#include <cerrno>
#include <iostream>

#include "Log.h"

// Everything the thread touches lives here, owned jointly by the writer and
// the thread, so a thread left behind in a stalled write never reaches freed
// memory.
struct ConsoleWriter::State {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::string> queue;  // guarded by mutex
  std::size_t queuedBytes = 0;    // guarded by mutex
  std::ostream* stream = &std::cout;
  std::size_t queueLimitBytes = ConsoleWriter::kQueueLimitBytes;
  bool writing = false;      // a write is in progress (guarded by mutex)
  bool stopping = false;     // guarded by mutex
  bool ended = false;        // the reader went away (guarded by mutex)
  bool dropping = false;     // an episode of drops is going on (guarded by mutex)
  uint64_t dropped = 0;      // guarded by mutex
  uint64_t droppedInEpisode = 0;  // guarded by mutex
};

ConsoleWriter::ConsoleWriter(std::ostream* stream, std::size_t queueLimitBytes) : state_(std::make_shared<State>()) {
  if (stream != nullptr) state_->stream = stream;
  state_->queueLimitBytes = queueLimitBytes;
  thread_ = startGuardedThread("ConsoleWriter", [state = state_] { run(state); });
}

ConsoleWriter::~ConsoleWriter() { stop(); }

void ConsoleWriter::setStream(std::ostream* stream) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  // Text already queued goes to the new stream too: the caller switches
  // before any message flows.
  state_->stream = stream != nullptr ? stream : &std::cout;
}

void ConsoleWriter::write(std::string text) {
  State& s = *state_;
  std::string note;  // logged outside the lock
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.ended || s.stopping) return;
    if (s.queuedBytes + text.size() > s.queueLimitBytes) {
      ++s.dropped;
      ++s.droppedInEpisode;
      if (!s.dropping) {
        s.dropping = true;
        note = "ConsoleWriter: console too slow, more than " + std::to_string(s.queueLimitBytes) +
               " bytes waiting; messages are left off the console until it catches up";
      }
    } else {
      s.queuedBytes += text.size();
      s.queue.push_back(std::move(text));
    }
  }
  s.changed.notify_all();
  if (!note.empty()) writeLog(WARNING, note);
}

void ConsoleWriter::run(const std::shared_ptr<State>& state) {
  State& s = *state;
  std::unique_lock<std::mutex> lock(s.mutex);
  for (;;) {
    s.changed.wait(lock, [&s] { return s.stopping || !s.queue.empty() || s.dropping; });
    if (s.queue.empty()) {
      if (!s.dropping) return;  // stopping, and everything written
      // Caught up: the count goes out even when no further message comes.
      const uint64_t lost = s.droppedInEpisode;
      s.dropping = false;
      s.droppedInEpisode = 0;
      lock.unlock();
      writeLog(WARNING, "ConsoleWriter: console caught up; " + std::to_string(lost) +
                            " messages were left off the console");
      lock.lock();
      continue;
    }
    std::string text = std::move(s.queue.front());
    s.queue.pop_front();
    std::ostream* stream = s.stream;
    s.writing = true;
    lock.unlock();
    // A stream that failed once (a full pipe, say) would stay silent for
    // good; every message gets a fresh try.
    bool readerGone = false;
    std::string failure;
    try {
      if (!stream->good()) stream->clear();
      errno = 0;
      *stream << text << std::flush;
      readerGone = !stream->good() && errno == EPIPE;
    } catch (const std::exception& e) {
      // A stream that throws loses this text only; the next one gets a try.
      failure = e.what();
    }
    if (!failure.empty()) writeLog(ERROR, "ConsoleWriter: write failed: " + failure);
    lock.lock();
    s.writing = false;
    s.queuedBytes -= text.size();
    if (readerGone && !s.ended) {
      s.ended = true;
      s.queue.clear();
      s.queuedBytes = 0;
      lock.unlock();
      writeLog(ERROR, "ConsoleWriter: standard output closed by its reader; console output ended");
      lock.lock();
    }
    s.changed.notify_all();
  }
}

void ConsoleWriter::stop(std::chrono::milliseconds limit) {
  std::lock_guard<std::mutex> serialise(stopMutex_);
  if (!thread_.joinable()) return;
  State& s = *state_;
  bool stuck = false;
  std::size_t abandoned = 0;
  {
    std::unique_lock<std::mutex> lock(s.mutex);
    const bool written = s.changed.wait_for(lock, limit, [&s] { return s.queue.empty() && !s.writing; });
    s.stopping = true;
    if (!written) {
      abandoned = s.queue.size();
      s.queue.clear();
      s.queuedBytes = 0;
      stuck = s.writing;
    }
  }
  s.changed.notify_all();
  if (abandoned > 0 || stuck) {
    writeLog(WARNING, "ConsoleWriter: console stalled at stop; " + std::to_string(abandoned) +
                          " messages not written");
  }
  // A thread stuck in a write that does not return cannot be joined: it
  // keeps its own share of the state and ends with the process.
  if (stuck) {
    thread_.detach();
  } else {
    thread_.join();
  }
}

uint64_t ConsoleWriter::dropped() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->dropped;
}

bool ConsoleWriter::ended() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->ended;
}
