/*
 * Logs an uncaught worker-thread exception, then either calls the installed handler or flushes the
 * log and ends the process with status 1. ScopedFatalErrorHandler swaps handlers in one shared
 * slot under its mutex, keeping the previous handler and restoring it on destruction, so nested
 * scopes unwind in reverse order.
 */
#include "FatalError.h"

#include "Log.h"

#include <cstdlib>
#include <mutex>

namespace {

struct HandlerSlot {
  std::mutex mutex;
  std::function<void()> handler;  // guarded by mutex
};

HandlerSlot& slot() {
  // Allocated once and never deleted, so a thread that reports during static destruction still
  // finds a valid mutex and handler.
  static HandlerSlot* instance = new HandlerSlot;  // threads may report while the program exits
  return *instance;
}

}  // namespace

void reportFatalError(const std::string& role, const std::string& what) {
  writeLog(ERROR, role + ": uncaught exception: " + what + "; the program stops");
  HandlerSlot& s = slot();
  std::lock_guard<std::mutex> lock(s.mutex);
  // The handler runs while the lock is held. A destructor that wants to remove the handler waits
  // until the handler returns, and two reports never run the handler at the same time.
  if (s.handler) {
    s.handler();
    return;
  }
  // std::_Exit runs no exit handlers and flushes no streams, so the log is flushed first or its
  // last lines would be lost.
  flushLog();
  std::_Exit(1);
}

ScopedFatalErrorHandler::ScopedFatalErrorHandler(std::function<void()> handler) {
  HandlerSlot& s = slot();
  std::lock_guard<std::mutex> lock(s.mutex);
  // The handler being replaced is saved and put back by the destructor, so installs and removals
  // must happen in nested, last-in-first-out order.
  previous_ = std::move(s.handler);
  s.handler = std::move(handler);
}

ScopedFatalErrorHandler::~ScopedFatalErrorHandler() {
  HandlerSlot& s = slot();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.handler = std::move(previous_);
}
