/*
 * Starts a child with fork and execve, then pumps its standard output and error into strings on
 * two reader threads. The test thread waits on those strings and on the exit under one mutex and
 * condition variable. openStreams_ counts the readers still running, so every wait also ends once
 * both pipes close. holdStdout parks the stdout reader until releaseStdout, so the child's pipe
 * fills. wait reaps the child by polling with WNOHANG and caches the exit code, and signal checks
 * that code so a reaped pid is never signalled.
 */
#include "Subprocess.h"

#include "ListeningPort.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

Subprocess::Subprocess(const std::vector<std::string>& argv, const Env& env, const std::string& workingDirectory,
                       std::size_t stdoutPipeBytes) {
  int outPipe[2];
  int errPipe[2];
  if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  // The size is set on the read end but applies to the whole pipe; the kernel rounds it up to at
  // least a page.
  if (stdoutPipeBytes != 0 && fcntl(outPipe[0], F_SETPIPE_SZ, static_cast<int>(stdoutPipeBytes)) < 0) {
    throw std::runtime_error("F_SETPIPE_SZ failed");
  }

  // Everything the child needs is prepared before fork: only async-signal-safe calls after it.
  std::vector<std::string> envStrings;
  // A variable named in env replaces the inherited one instead of appearing twice.
  for (char** e = environ; *e; ++e) {
    const std::string entry(*e);
    const std::string name = entry.substr(0, entry.find('='));
    if (!env.count(name)) envStrings.push_back(entry);
  }
  for (const auto& [name, value] : env) envStrings.push_back(name + "=" + value);
  std::vector<char*> envp;
  // These pointers point into envStrings and args, which must stay alive until execve; the copy of
  // argv gives writable data().
  for (auto& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = argv;
  std::vector<char*> argp;
  for (auto& s : args) argp.push_back(s.data());
  argp.push_back(nullptr);

  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  // In the child, the pipe write ends become stdout and stderr and stdin reads /dev/null;
  // O_CLOEXEC closes the original pipe descriptors at execve.
  if (pid_ == 0) {
    dup2(outPipe[1], STDOUT_FILENO);
    dup2(errPipe[1], STDERR_FILENO);
    int devnull = open("/dev/null", O_RDONLY);
    if (devnull >= 0) dup2(devnull, STDIN_FILENO);
    // 126 (chdir failed) and 127 (execve failed) reach the test as exit codes.
    if (!workingDirectory.empty() && ::chdir(workingDirectory.c_str()) != 0) _exit(126);
    // execve does no PATH search, so argv[0] must be a path to the file.
    execve(argp[0], argp.data(), envp.data());
    _exit(127);
  }
  // Without these closes, the readers would never see end of file, because the parent would still
  // hold a write end.
  close(outPipe[1]);
  close(errPipe[1]);
  outReader_ = std::thread(&Subprocess::pump, this, outPipe[0], &out_);
  errReader_ = std::thread(&Subprocess::pump, this, errPipe[0], &err_);
}

Subprocess::~Subprocess() {
  // Unparks the stdout reader so it can reach end of file and the joins below finish.
  releaseStdout();
  if (!wait(std::chrono::milliseconds(0))) {
    ::kill(pid_, SIGKILL);
    wait(std::chrono::seconds(10));
  }
  if (outReader_.joinable()) outReader_.join();
  if (errReader_.joinable()) errReader_.join();
}

void Subprocess::pump(int fd, std::string* sink) {
  char buffer[4096];
  for (;;) {
    // Only the stdout reader parks, and only between reads, so a read already blocked still
    // completes.
    if (sink == &out_) {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [this] { return !stdoutHeld_; });
    }
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    std::lock_guard<std::mutex> lock(mutex_);
    sink->append(buffer, static_cast<std::size_t>(n));
    changed_.notify_all();
  }
  ::close(fd);
  std::lock_guard<std::mutex> lock(mutex_);
  // Reaching 0 wakes waiters that would otherwise sit out their timeout on a finished child.
  --openStreams_;
  changed_.notify_all();
}

void Subprocess::holdStdout() {
  std::lock_guard<std::mutex> lock(mutex_);
  stdoutHeld_ = true;
}

Subprocess::ConsoleRelease Subprocess::releaseStdoutAndStop(const std::regex& lostLine) {
  ConsoleRelease result;
  releaseStdout();
  const auto lostLineShown = [&](const std::string& out) { return std::regex_search(out, lostLine); };
  if (!waitForStdout(lostLineShown, std::chrono::seconds(30))) {
    result.error = "no line says how many console lines were lost";
  }
  // Sent even when the line never came, so the program is still stopped.
  signal(SIGINT);
  const std::optional<int> status = wait(std::chrono::seconds(30));
  // nullopt (still running) and any nonzero code both compare unequal to 0; only the first failure
  // is reported.
  if (status != 0 && result.error.empty()) {
    result.error = status ? "exit status " + std::to_string(*status) : "the program did not end";
  }
  result.out = stdoutText();
  std::smatch match;
  if (std::regex_search(result.out, match, lostLine)) result.lost = std::stoul(match[1]);
  if (!result.error.empty()) result.error += "\n" + stderrText();
  return result;
}

void Subprocess::releaseStdout() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stdoutHeld_ = false;
  }
  changed_.notify_all();
}

bool Subprocess::waitFor(const std::string* sink, const std::string& text, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  // Checked again after the wait, so ending because both streams closed returns false when the
  // text is absent.
  return changed_.wait_for(lock, timeout, [&] { return sink->find(text) != std::string::npos || openStreams_ == 0; }) &&
         sink->find(text) != std::string::npos;
}

bool Subprocess::waitForStdout(const std::string& text, std::chrono::milliseconds timeout) {
  return waitFor(&out_, text, timeout);
}

bool Subprocess::waitForStdout(const std::function<bool(const std::string&)>& done,
                               std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  // done runs under the non-recursive mutex, so it must not call stdoutText or any other locking
  // member.
  changed_.wait_for(lock, timeout, [&] { return done(out_) || openStreams_ == 0; });
  return done(out_);
}

bool Subprocess::waitForStderr(const std::string& text, std::chrono::milliseconds timeout) {
  return waitFor(&err_, text, timeout);
}

uint16_t Subprocess::waitForListeningPort(const std::string& prefix, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  std::optional<uint16_t> port;
  changed_.wait_for(lock, timeout, [&] {
    // Recomputed on each wake-up; without a complete line the result is 0.
    port = listeningPort(out_, prefix);
    return port.has_value() || openStreams_ == 0;
  });
  return port.value_or(0);
}

bool Subprocess::catches(int sig) {
  std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    // SigCgt is a hex mask of caught signals, with bit sig-1 for signal sig: SIGINT (2) is bit 1,
    // value 0x2.
    if (line.rfind("SigCgt:", 0) != 0) continue;
    const unsigned long long mask = std::strtoull(line.c_str() + 7, nullptr, 16);
    return sig >= 1 && sig <= 64 && ((mask >> (sig - 1)) & 1u) != 0;
  }
  return false;
}

void Subprocess::signal(int sig) {
  // A signal sent before the program installs its handler would kill it
  // instead of asking it to stop; on a loaded machine that window can be long.
  if (sig == SIGINT || sig == SIGTERM) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (running() && !catches(sig) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  // Once the exit is recorded, the pid may belong to another process.
  if (!exitCode_) ::kill(pid_, sig);
}

std::optional<int> Subprocess::wait(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (exitCode_) return exitCode_;
    int status = 0;
    const pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      // SIGKILL (9) gives 137 and SIGINT (2) gives 130.
      exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      // Let the readers collect what is left in the pipes.
      std::unique_lock<std::mutex> lock(mutex_);
      // The code is returned after 5 s even if a pipe is still open.
      changed_.wait_for(lock, std::chrono::seconds(5), [&] { return openStreams_ == 0; });
      return exitCode_;
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

int Subprocess::waitOrKill(std::chrono::milliseconds timeout) {
  // The kill is followed by a reap so the child does not stay a zombie.
  if (const auto code = wait(timeout)) return *code;
  ::kill(pid_, SIGKILL);
  wait(std::chrono::seconds(10));
  return -1;
}

std::string Subprocess::readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string Subprocess::stdoutText() {
  std::lock_guard<std::mutex> lock(mutex_);
  return out_;
}

std::string Subprocess::stderrText() {
  std::lock_guard<std::mutex> lock(mutex_);
  return err_;
}

std::string Subprocess::buildPath(const std::string& name) {
  const char* dir = std::getenv("KX_BUILD_DIR");
  return std::string(dir ? dir : KX_TEST_BUILD_DIR) + "/" + name;
}

std::string Subprocess::sourcePath(const std::string& name) {
  const char* dir = std::getenv("KX_SOURCE_DIR");
  return std::string(dir ? dir : KX_TEST_SOURCE_DIR) + "/" + name;
}

Subprocess::Result Subprocess::run(const std::vector<std::string>& argv, const Env& env,
                                   std::chrono::milliseconds timeout, const std::string& workingDirectory) {
  Subprocess p(argv, env, workingDirectory);
  const int code = p.waitOrKill(timeout);
  return {code, p.stdoutText(), p.stderrText()};
}
