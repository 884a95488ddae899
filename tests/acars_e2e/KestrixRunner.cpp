#include "KestrixRunner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "Subprocess.h"

namespace fs = std::filesystem;

E2eWorkDir::E2eWorkDir(const std::string& prefix, const std::map<std::string, std::string>& labels)
    : path_(Subprocess::makeTempDir(prefix)) {
  fs::create_directories(fs::path(path_) / "datasets");
  std::ofstream out(fs::path(path_) / "datasets" / "acars_mls.txt");
  for (const auto& [label, description] : labels) out << label << ',' << description << '\n';
}

E2eWorkDir::~E2eWorkDir() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

std::string E2eWorkDir::file(const std::string& name) const { return (fs::path(path_) / name).string(); }

namespace {

KestrixRun runOnce(const E2eWorkDir& work, const KestrixRunSpec& spec, const std::string& speed) {
  std::vector<std::string> argv{Subprocess::buildPath("kestrix"), "--demodulator", spec.demodulator};
  for (uint32_t hz : spec.channelsHz) argv.insert(argv.end(), {"--freq", std::to_string(hz)});
  argv.insert(argv.end(), spec.extra.begin(), spec.extra.end());
  argv.insert(argv.end(), {"--http-port", "0"});
  const Subprocess::Env env = {{"LD_LIBRARY_PATH", Subprocess::buildPath("replay")},
                               {"RTLSDR_REPLAY_FILE", spec.recording},
                               {"RTLSDR_REPLAY_SPEED", speed}};
  // The datasets are read from the working directory, which the child inherits.
  const fs::path here = fs::current_path();
  fs::current_path(work.path());
  Subprocess p(argv, env);
  fs::current_path(here);

  const auto limit = std::chrono::seconds(60 + static_cast<int>(spec.seconds / std::stod(speed)));
  p.waitForStdout("sample stream ended", limit);
  // Messages still on their way to the console: wait until the output is
  // complete and has been quiet for half a second, or quiet for 3 s.
  std::size_t size = p.stdoutText().size();
  auto lastChange = std::chrono::steady_clock::now();
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const std::size_t now = p.stdoutText().size();
    if (now != size) lastChange = std::chrono::steady_clock::now();
    size = now;
    const auto quiet = std::chrono::steady_clock::now() - lastChange;
    if (!p.running() || quiet >= std::chrono::seconds(3)) break;
    if (quiet >= std::chrono::milliseconds(500)) {
      KestrixRun sofar;
      sofar.out = p.stdoutText();
      if (spec.complete(sofar)) break;
    }
  }
  p.signal(SIGINT);
  KestrixRun run;
  run.status = p.waitOrKill(std::chrono::seconds(30));
  run.out = p.stdoutText();
  run.err = p.stderrText();
  run.dropped = run.out.find("sample buffers dropped") != std::string::npos;
  return run;
}

}  // namespace

KestrixRun runKestrix(const E2eWorkDir& work, const KestrixRunSpec& spec) {
  std::vector<std::string> speeds{KX_E2E_REPLAY_SPEED};
  for (const char* slower : {"1", "0.5"}) {
    if (std::stod(slower) < std::stod(speeds.back())) speeds.emplace_back(slower);
  }
  KestrixRun run;
  for (std::size_t i = 0; i < speeds.size(); ++i) {
    run = runOnce(work, spec, speeds[i]);
    if (!run.dropped) break;
    if (i + 1 < speeds.size()) {
      std::printf("replay speed %s: the program reported dropped sample buffers; again at speed %s\n",
                  speeds[i].c_str(), speeds[i + 1].c_str());
    }
  }
  EXPECT_FALSE(run.dropped) << "sample buffers dropped even at replay speed " << speeds.back();
  return run;
}
