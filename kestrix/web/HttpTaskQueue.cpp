#include "HttpTaskQueue.h"

#include <fcntl.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <utility>

#include "Log.h"

HttpTaskQueue::HttpTaskQueue() {
  int ends[2];
  if (::pipe2(ends, O_NONBLOCK | O_CLOEXEC) != 0) throw std::runtime_error("Cannot create wake-up pipe");
  readEnd_ = UniqueFd(ends[0]);
  writeEnd_ = UniqueFd(ends[1]);
}

void HttpTaskQueue::post(std::function<void()> task) {
  std::lock_guard<std::mutex> guard(mutex_);
  tasks_.push_back(std::move(task));
  if (woken_) return;
  const char byte = 1;
  // A full pipe already wakes the poll; nothing is lost when this fails.
  woken_ = ::write(writeEnd_.get(), &byte, 1) == 1;
}

void HttpTaskQueue::runPending() {
  std::vector<std::function<void()>> ready;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    char drain[64];
    while (::read(readEnd_.get(), drain, sizeof drain) > 0) {
    }
    woken_ = false;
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
