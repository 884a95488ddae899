#pragma once
// Work handed to the HTTP server's I/O thread from other threads: an answer
// that was prepared elsewhere is written on the I/O thread, the only one that
// touches connections. The first task posted after a run calls `wake`, which
// the server makes a post to its I/O service; a queue without one waits for
// runPending (tests).

#include <functional>
#include <mutex>
#include <vector>

class HttpTaskQueue {
 public:
  using Wake = std::function<void()>;

  explicit HttpTaskQueue(Wake wake = {}) : wake_(std::move(wake)) {}
  HttpTaskQueue(const HttpTaskQueue&) = delete;
  HttpTaskQueue& operator=(const HttpTaskQueue&) = delete;

  // Any thread. False (and the task dropped) once the queue is closed.
  bool post(std::function<void()> task);

  // I/O thread: runs the waiting tasks in the order posted; a task that
  // throws is logged and the others still run.
  void runPending();

  // The server stops: waiting tasks are dropped, later ones refused, and
  // `wake` is never called again (the I/O service may be gone).
  void close();

 private:
  std::mutex mutex_;
  std::vector<std::function<void()>> tasks_;
  Wake wake_;
  bool wakePending_ = false;  // wake was called and runPending has not run since
  bool closed_ = false;
};
