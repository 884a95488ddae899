#pragma once
// What a worker thread's uncaught exception leads to.
//
// The thread guard (GuardedThread.h) logs the exception with the thread's
// role and calls reportFatalError. The program installs a handler for its
// run that starts its normal shutdown and makes it exit with status 1; with
// no handler installed the log is flushed and the process ends at once with
// status 1, as nothing would ever stop it otherwise.

#include <functional>
#include <string>

// Logs "ROLE: uncaught exception: WHAT; the program stops" at ERROR, then
// calls the installed handler (any thread; the handler runs once per report,
// never two at a time).
void reportFatalError(const std::string& role, const std::string& what);

// Installs `handler` for its lifetime (the previous one comes back after).
// The handler must be safe to call from any thread; it runs under a lock
// that the destructor also takes, so it never outlives what it refers to.
class ScopedFatalErrorHandler {
 public:
  explicit ScopedFatalErrorHandler(std::function<void()> handler);
  ~ScopedFatalErrorHandler();
  ScopedFatalErrorHandler(const ScopedFatalErrorHandler&) = delete;
  ScopedFatalErrorHandler& operator=(const ScopedFatalErrorHandler&) = delete;

 private:
  std::function<void()> previous_;
};
