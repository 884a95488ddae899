/*
 * Sets up the pieces the end-to-end tests share: a temporary directory holding a label dataset, a
 * recording rendered from a generator scenario, and a run of the real kestrix on that recording.
 * runKestrix starts kestrix in the work directory so it finds its datasets. It reports, without
 * aborting, a run that hit the time limit or lost sample buffers.
 */
#include "KestrixRunner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "Subprocess.h"

namespace fs = std::filesystem;

E2eWorkDir::E2eWorkDir(const std::string& prefix, const std::map<std::string, std::string>& labels) : dir_(prefix) {
  fs::create_directories(fs::path(dir_.path()) / "datasets");
  std::ofstream out(fs::path(dir_.path()) / "datasets" / "acars_mls.txt");
  // Writes one "label,description" line per entry, in the map's key order.
  for (const auto& [label, description] : labels) out << label << ',' << description << '\n';
}

void writeRecording(const acarsgen::Scenario& scenario, const std::string& path) {
  std::ofstream out(path, std::ios::binary);
  acarsgen::RecordingRenderer renderer = scenario.renderer();
  std::vector<uint8_t> chunk(2 * 140000);
  while (const std::size_t n = renderer.render(chunk.data(), chunk.size() / 2)) {
    out.write(reinterpret_cast<const char*>(chunk.data()), static_cast<std::streamsize>(2 * n));
  }
}

KestrixRun runKestrix(const E2eWorkDir& work, const KestrixRunSpec& spec) {
  std::vector<std::string> argv{Subprocess::buildPath("kestrix"), "--demodulator", spec.demodulator};
  for (uint32_t hz : spec.channelsHz) argv.insert(argv.end(), {"--freq", std::to_string(hz)});
  argv.insert(argv.end(), spec.extra.begin(), spec.extra.end());
  argv.insert(argv.end(), {"--http-port", "0", "--input-file", spec.recording});
  // Far beyond a real-time replay of the recording, even in a sanitizer build.
  const auto limit = std::chrono::seconds(120 + 4 * static_cast<int>(spec.seconds));
  const Subprocess::Result result = Subprocess::run(argv, {}, limit, work.path());
  KestrixRun run{result.out, result.err, result.code};
  // A status of -1 means Subprocess::run killed kestrix at the limit.
  EXPECT_NE(run.status, -1) << "kestrix did not end within " << limit.count() << " s of starting";
  EXPECT_EQ(run.out.find("sample buffers dropped"), std::string::npos) << run.out;
  return run;
}
