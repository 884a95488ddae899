/*
 * Makes a uniquely named directory with mkdtemp and removes it, with everything in it, on
 * destruction.
 */
#include "TempDir.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include <stdlib.h>

TempDir::TempDir(const std::string& prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
  // mkdtemp rewrites the XXXXXX in this buffer in place, so pattern holds the real name once it
  // succeeds.
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("TempDir: cannot make " + pattern + ": " + std::strerror(errno));
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::file(const std::string& name) const { return path_ + "/" + name; }
