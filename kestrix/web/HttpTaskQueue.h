#pragma once
// Work handed to the web server's poll thread from other threads: an answer
// that was prepared elsewhere is written on the poll thread, the only one that
// touches connections. Posting wakes a poll that is waiting.

#include <functional>
#include <mutex>
#include <vector>

#include "UniqueFd.h"

class HttpTaskQueue {
 public:
  // Throws std::runtime_error when no wake-up pipe can be made.
  HttpTaskQueue();
  HttpTaskQueue(const HttpTaskQueue&) = delete;
  HttpTaskQueue& operator=(const HttpTaskQueue&) = delete;

  // Any thread.
  void post(std::function<void()> task);

  // Poll thread: the descriptor that becomes readable when tasks wait, and
  // running them (in the order posted).
  int wakeFd() const { return readEnd_.get(); }
  void runPending();

 private:
  std::mutex mutex_;
  std::vector<std::function<void()>> tasks_;
  bool woken_ = false;  // a wake-up byte is in the pipe (under mutex_)
  UniqueFd readEnd_;
  UniqueFd writeEnd_;
};
