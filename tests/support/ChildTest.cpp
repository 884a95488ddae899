/*
 * Reruns one test of this binary, found via /proc/self/exe, as a child process in a chosen
 * directory, which also goes into an environment variable that inChildTestDirectory compares with
 * the current directory.
 */
#include "ChildTest.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "Subprocess.h"

namespace {

const char* const kDirectoryVariable = "KX_CHILD_TEST_DIRECTORY";

}  // namespace

ChildTestResult runChildTest(const std::string& name, const std::string& directory) {
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const Subprocess::Result r =
      Subprocess::run({self, "--gtest_filter=" + name, "--gtest_also_run_disabled_tests"},
                      {{kDirectoryVariable, directory}}, std::chrono::seconds(120), directory);
  // A filter that matches nothing also exits with 0.
  const bool oneTestPassed = r.out.find("[  PASSED  ] 1 test.") != std::string::npos;
  return {r.code == 0 && oneTestPassed, r.out + r.err};
}

bool inChildTestDirectory() {
  const char* directory = std::getenv(kDirectoryVariable);
  std::error_code ec;
  // The error_code overload returns false instead of throwing when the variable names no existing
  // path.
  return directory != nullptr && std::filesystem::equivalent(std::filesystem::current_path(), directory, ec);
}
