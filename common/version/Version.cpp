/*
 * Builds the version line from constants generated at build time, adding the git description only
 * when it is non-empty.
 */
#include "Version.h"

#include "KxBuildVersion.h"

std::string projectVersion() { return KX_PROJECT_VERSION; }

std::string gitDescription() { return KX_GIT_DESCRIPTION; }

std::string versionLine(const std::string& program) {
  std::string line = program + " " + projectVersion();
  if (!gitDescription().empty()) line += " (git " + gitDescription() + ")";
  return line;
}
