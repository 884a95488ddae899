#pragma once
// What `--version` prints for both programs.

#include <string>

// The CMake project version, e.g. "1.0.0".
std::string projectVersion();
// `git describe --always --dirty` of the checkout the program was built
// from; empty when it was built from a tarball or a tree without git.
std::string gitDescription();
// "<program> <version>" and, from a checkout, " (git <description>)".
std::string versionLine(const std::string& program);
