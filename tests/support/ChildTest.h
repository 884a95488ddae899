#pragma once
// For code that reads or writes files relative to the working directory. A
// test never changes its own process's working directory (tests of one
// program run one after another in it, and one that failed halfway would
// leave it changed for the rest), so it prepares a directory and runs a
// second test of the same program there, alone, in a child process. That
// second test is named DISABLED_..., so it runs only when started this way,
// and begins with
//
//   if (!inChildTestDirectory()) GTEST_SKIP() << "started by <the first test>";

#include <string>

struct ChildTestResult {
  bool passed = false;  // exit code 0 and exactly that one test passed
  std::string output;   // standard output and error, for the failure message
};

// Runs test `name` ("Suite.DISABLED_Case") of this test program in a child
// process whose working directory is `directory`.
ChildTestResult runChildTest(const std::string& name, const std::string& directory);

// True in a test that runChildTest started, in the directory it was given.
bool inChildTestDirectory();
