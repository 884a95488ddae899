#include "Subprocess.h"

#include <gtest/gtest.h>

// A held standard output is a reader that stopped: the child's writes fill
// the (shrunk) pipe and wait until the test reads again.
TEST(Subprocess, HeldStandardOutputStallsTheChildUntilReleased) {
  Subprocess p({"/bin/sh", "-c", "echo ready; head -c 100000 /dev/zero; echo written >&2"}, {}, "", 4096);
  ASSERT_TRUE(p.waitForStdout("ready\n", std::chrono::seconds(20)));
  p.holdStdout();
  // The child cannot get past its writes while nobody reads.
  EXPECT_FALSE(p.waitForStderr("written", std::chrono::milliseconds(300)));
  EXPECT_TRUE(p.running());
  p.releaseStdout();
  EXPECT_TRUE(p.waitForStderr("written", std::chrono::seconds(20)));
  EXPECT_EQ(p.waitOrKill(std::chrono::seconds(20)), 0);
  EXPECT_EQ(p.stdoutText().size(), 6u + 100000u);
}
