/*
 * Runs each thread body inside a catch of every exception, standard or not, and passes it to
 * reportFatalError with the thread's role.
 */
#include "GuardedThread.h"

#include "FatalError.h"

#include <exception>

std::thread startGuardedThread(std::string role, std::function<void()> body) {
  return std::thread([role = std::move(role), body = std::move(body)] {
    try {
      body();
    } catch (const std::exception& e) {
      reportFatalError(role, e.what());
    } catch (...) {
      reportFatalError(role, "an exception of unknown type");
    }
  });
}
