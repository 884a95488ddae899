// The version line as both programs print it.
#include "Version.h"

#include <gtest/gtest.h>

#include <regex>

TEST(VersionTest, ProgramNameProjectVersionAndOptionalGitDescription) {
  // The project version must be three dot-separated numbers, such as 1.0.0.
  EXPECT_TRUE(std::regex_match(projectVersion(), std::regex(R"(\d+\.\d+\.\d+)"))) << projectVersion();
  const std::string line = versionLine("Kestrix");
  // The expected line depends on whether the build has a git description; when it has one, the
  // description's characters are also checked.
  if (gitDescription().empty()) {
    EXPECT_EQ(line, "Kestrix " + projectVersion());
  } else {
    EXPECT_EQ(line, "Kestrix " + projectVersion() + " (git " + gitDescription() + ")");
    EXPECT_TRUE(std::regex_match(gitDescription(), std::regex(R"([0-9A-Za-z._/-]+)"))) << gitDescription();
  }
}
