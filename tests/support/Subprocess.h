#pragma once
// A child process for end-to-end tests of the real programs: started with
// extra environment variables, its standard output and error collected in the
// background, waited for with time limits, stopped with a signal.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>

class Subprocess {
 public:
  using Env = std::map<std::string, std::string>;

  // Starts `argv[0]` with `argv` and the current environment plus `env`, in
  // `workingDirectory` (empty: the test's own, which the test never changes).
  // `stdoutPipeBytes` (when not 0) shrinks the pipe of standard output to
  // that size (at least a page), so a child whose standard output is not
  // read (holdStdout) is held up after a few kilobytes instead of 64.
  Subprocess(const std::vector<std::string>& argv, const Env& env = {}, const std::string& workingDirectory = "",
             std::size_t stdoutPipeBytes = 0);
  ~Subprocess();  // kills the child if it still runs
  Subprocess(const Subprocess&) = delete;
  Subprocess& operator=(const Subprocess&) = delete;

  // Waits until standard output (or error) contains `text`; false on timeout or exit.
  bool waitForStdout(const std::string& text, std::chrono::milliseconds timeout);
  bool waitForStderr(const std::string& text, std::chrono::milliseconds timeout);
  // Waits until `done` holds for the standard output collected so far.
  bool waitForStdout(const std::function<bool(const std::string&)>& done, std::chrono::milliseconds timeout);
  // Waits for a log line on standard output with `prefix` + "listening on port N"
  // (e.g. "Web server " or "outServer(SBS:0) ") and returns N; 0 on timeout or exit.
  // The programs under test bind port 0 and report the port the system gave them.
  uint16_t waitForListeningPort(const std::string& prefix, std::chrono::milliseconds timeout);

  // Stops reading standard output until releaseStdout(): the child's writes
  // then fill the pipe and wait, as when its reader stalls (a stopped
  // terminal, a full pipe). A read already under way still completes.
  void holdStdout();
  void releaseStdout();
  // The end of a run whose console was held: releases standard output, waits
  // (up to 30 s) for the line matching `lostLine`, whose first group counts
  // the lines the program left off its console, then stops the program with
  // SIGINT. `error` is empty when all of that happened and the exit status
  // was 0; `out` is everything the program printed.
  struct ConsoleRelease {
    std::string error;
    std::string out;
    std::size_t lost = 0;
  };
  ConsoleRelease releaseStdoutAndStop(const std::regex& lostLine);

  // Sends `sig`. SIGINT and SIGTERM wait (up to 20 s) until the child has a
  // handler for them, so the test exercises the program's own shutdown.
  void signal(int sig);
  // True when the child has installed a handler for `sig`.
  bool catches(int sig);
  // Exit code (128 + signal number for a signal death); nullopt on timeout.
  std::optional<int> wait(std::chrono::milliseconds timeout);
  // Exit code, or -1 when it did not end in time (it is killed then).
  int waitOrKill(std::chrono::milliseconds timeout);
  bool running() { return !wait(std::chrono::milliseconds(0)); }

  std::string stdoutText();
  std::string stderrText();

  static std::string readFile(const std::string& path);

  // "<build dir>/<name>" from KX_BUILD_DIR (set for every ctest), else the
  // build tree these tests were compiled in.
  static std::string buildPath(const std::string& name);
  // "<source dir>/<name>" from KX_SOURCE_DIR, else the source tree.
  static std::string sourcePath(const std::string& name);
  // Runs to completion (with a time limit) and returns exit code and output.
  struct Result {
    int code;
    std::string out;
    std::string err;
  };
  static Result run(const std::vector<std::string>& argv, const Env& env = {},
                    std::chrono::milliseconds timeout = std::chrono::seconds(60),
                    const std::string& workingDirectory = "");

 private:
  void pump(int fd, std::string* sink);
  bool waitFor(const std::string* sink, const std::string& text, std::chrono::milliseconds timeout);

  pid_t pid_ = -1;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string out_;
  std::string err_;
  int openStreams_ = 2;
  bool stdoutHeld_ = false;  // guarded by mutex_
  std::optional<int> exitCode_;
  std::thread outReader_;
  std::thread errReader_;
};
