/*
 * Queues tasks from any thread under one mutex and runs them on the I/O thread. post calls wake
 * only for the first task after a run, and close drops waiting tasks and clears wake.
 */
#include "HttpTaskQueue.h"

#include <exception>
#include <string>
#include <utility>

#include "Log.h"

bool HttpTaskQueue::post(std::function<void()> task) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (closed_) return false;
  tasks_.push_back(std::move(task));
  // Ten posts before a run cause a single wake.
  if (!wakePending_ && wake_) {
    wakePending_ = true;
    wake_();
  }
  return true;
}

void HttpTaskQueue::runPending() {
  std::vector<std::function<void()>> ready;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    wakePending_ = false;
    // Tasks run outside the lock, so a running task can post again without deadlocking.
    ready.swap(tasks_);
  }
  for (auto& task : ready) {
    try {
      task();
    } catch (const std::exception& e) {
      // One failed answer must not cost the others theirs.
      writeLog(ERROR, std::string("HttpTaskQueue::runPending(): ") + e.what());
    }
  }
}

void HttpTaskQueue::close() {
  std::vector<std::function<void()>> dropped;
  std::lock_guard<std::mutex> guard(mutex_);
  closed_ = true;
  wake_ = nullptr;
  dropped.swap(tasks_);  // destroyed after the lock is released (declared first)
}
