#pragma once
// Runs the real kestrix program on a recording for the end-to-end tests: a
// working directory with the label dataset, the recording written from a
// generator scenario, and the run itself with --input-file, which ends by
// itself once the recording is decoded.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Scenario.h"
#include "TempDir.h"

// A temporary working directory with `datasets/acars_mls.txt` holding the
// given label descriptions; removed with everything in it.
class E2eWorkDir {
 public:
  E2eWorkDir(const std::string& prefix, const std::map<std::string, std::string>& labels);

  std::string file(const std::string& name) const { return dir_.file(name); }
  const std::string& path() const { return dir_.path(); }

 private:
  TempDir dir_;
};

struct KestrixRun {
  std::string out;
  std::string err;
  int status = -1;  // -1: killed after the time limit
};

struct KestrixRunSpec {
  std::string recording;
  std::vector<uint32_t> channelsHz;
  std::string demodulator;         // value of --demodulator
  std::vector<std::string> extra;  // further options
  double seconds = 0;              // length of the recording
};

// The scenario's recording written to `path` (unsigned 8-bit I/Q).
void writeRecording(const acarsgen::Scenario& scenario, const std::string& path);

// kestrix on the recording (--input-file, as fast as the decoders go) in
// `work`, for its datasets, until the program ends at the end of the
// recording. The time limit only guards against a program that does not
// end: it is killed then and the test fails. The run must not report lost
// sample buffers (a recording is read no faster than the channels take it).
KestrixRun runKestrix(const E2eWorkDir& work, const KestrixRunSpec& spec);
