#include "TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "Subprocess.h"

namespace fs = std::filesystem;

// Each is new and empty, and goes with everything written into it.
TEST(TempDir, FreshPerObjectAndRemovedWithItsContents) {
  std::string kept;
  {
    const TempDir a("kx-tempdir");
    const TempDir b("kx-tempdir");
    EXPECT_NE(a.path(), b.path());
    EXPECT_TRUE(fs::is_directory(a.path()));
    EXPECT_TRUE(fs::is_empty(a.path()));
    EXPECT_EQ(fs::path(a.path()).filename().string().rfind("kx-tempdir-", 0), 0u) << a.path();
    fs::create_directories(a.file("sub/deeper"));
    std::ofstream(a.file("sub/deeper/file.txt")) << "x";
    kept = a.path();
  }
  EXPECT_FALSE(fs::exists(kept));
}

// A child runs in the directory it is given; the test's own stays as it was.
TEST(Subprocess, RunsTheChildInTheGivenWorkingDirectory) {
  const TempDir dir("kx-subprocess");
  const fs::path before = fs::current_path();
  const Subprocess::Result r = Subprocess::run({"/bin/pwd", "-P"}, {}, std::chrono::seconds(20), dir.path());
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, fs::canonical(dir.path()).string() + "\n");
  EXPECT_EQ(fs::current_path(), before);
  const Subprocess::Result missing =
      Subprocess::run({"/bin/pwd"}, {}, std::chrono::seconds(20), dir.file("no-such-directory"));
  EXPECT_NE(missing.code, 0);
}
