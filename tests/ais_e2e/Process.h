#pragma once
// Runs a program as a child process with extra environment variables, its
// standard output and error captured in files, for end-to-end tests.

#include <sys/types.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

class Process {
 public:
  Process(const std::string& program, const std::vector<std::string>& args,
          const std::map<std::string, std::string>& environment, const std::string& outputPrefix);
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  // Exit status, or -1 when it did not end within the limit (then it is killed).
  int wait(std::chrono::seconds limit);
  void signal(int signal);
  bool running();

  std::string out() const;
  std::string err() const;

 private:
  pid_t pid_ = -1;
  int status_ = -1;
  std::string outPath_;
  std::string errPath_;
};

std::string readFile(const std::string& path);
// A fresh directory under the system's temporary directory; removed by the caller.
std::string makeTempDir();
