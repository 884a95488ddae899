#pragma once
// A fresh, empty directory under $TMPDIR (or /tmp) for one test, removed with
// everything in it when the object goes. The name carries `prefix`, so a
// directory a crashed test left behind says whose it was.

#include <string>

class TempDir {
 public:
  // Throws std::runtime_error when the directory cannot be made.
  explicit TempDir(const std::string& prefix = "kx-test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // "<path>/<name>"; nothing is created.
  std::string file(const std::string& name) const;

 private:
  std::string path_;
};
