/*
 * Checks that startGuardedThread turns an escaping exception into one ERROR line and one call of
 * the fatal-error handler, that a normal return reports nothing, and that handlers nest. It also
 * checks that with no handler the process exits with status 1.
 */
#include "FatalError.h"
#include "GuardedThread.h"
#include "Log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <sstream>
#include <stdexcept>

namespace {

// Sends the log into `out` for one scope; the destructor restores standard output and turns the
// console off, so the next case starts from a quiet log.
struct CapturedLog {
  CapturedLog() {
    initLog();
    setLogStream(&out);
  }
  ~CapturedLog() {
    setLogStream(nullptr);
    setLogConsole(false);
  }
  std::ostringstream out;
};

}  // namespace

TEST(GuardedThread, AnExceptionIsLoggedWithTheRoleAndReachesTheHandler) {
  struct Case {
    std::function<void()> body;
    const char* logged;
  };
  // One standard exception, whose what() text is logged, and an int, which reaches the catch-all
  // and is logged with the fixed unknown-type text.
  const Case cases[] = {
      {[] { throw std::runtime_error("ring index out of range"); },
       "ERROR    SdrChannel 162025000 Hz: uncaught exception: ring index out of range; the program stops"},
      {[] { throw 42; },
       "ERROR    SdrChannel 162025000 Hz: uncaught exception: an exception of unknown type; the program stops"},
  };
  for (const auto& c : cases) {
    CapturedLog log;
    std::atomic<int> calls{0};
    {
      // The handler is scoped inside the loop body so each case gets a fresh count; the join ends
      // the thread before the handler goes and the count is read.
      ScopedFatalErrorHandler handler([&calls] { ++calls; });
      std::thread worker = startGuardedThread("SdrChannel 162025000 Hz", c.body);
      worker.join();
    }
    EXPECT_EQ(calls, 1);
    EXPECT_NE(log.out.str().find(c.logged), std::string::npos) << log.out.str();
  }
}

TEST(GuardedThread, ABodyThatReturnsReportsNothing) {
  CapturedLog log;
  std::atomic<int> calls{0};
  bool ran = false;
  ScopedFatalErrorHandler handler([&calls] { ++calls; });
  startGuardedThread("worker", [&ran] { ran = true; }).join();
  EXPECT_TRUE(ran);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(log.out.str(), "");
}

TEST(GuardedThread, TheInnermostHandlerIsCalledAndTheOuterComesBack) {
  CapturedLog log;
  std::atomic<int> outer{0};
  std::atomic<int> inner{0};
  ScopedFatalErrorHandler outerHandler([&outer] { ++outer; });
  {
    ScopedFatalErrorHandler innerHandler([&inner] { ++inner; });
    startGuardedThread("a", [] { throw std::runtime_error("x"); }).join();
  }
  // This thread starts after the inner handler's scope has closed, so it must reach the outer
  // handler, and each handler counts exactly one call.
  startGuardedThread("b", [] { throw std::runtime_error("y"); }).join();
  EXPECT_EQ(inner, 1);
  EXPECT_EQ(outer, 1);
}

// Without a handler nothing would stop the program: it ends with status 1.
TEST(GuardedThreadDeathTest, WithoutAHandlerTheProcessExitsWithStatusOne) {
  // The threadsafe style re-runs the test binary for the dying child instead of forking, which
  // matters because the child starts a thread.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        initLog();
        startGuardedThread("MQTT publisher", [] { throw std::runtime_error("broken"); }).join();
      },
      ::testing::ExitedWithCode(1), "");
}
