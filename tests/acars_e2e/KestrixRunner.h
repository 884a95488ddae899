#pragma once
// Runs the real kestrix program on a recording through the replay stand-in
// for librtlsdr, for the end-to-end tests: a working directory with the label
// dataset, the run itself, and a repeat at a slower pace when a busy machine
// made the program lose sample buffers.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

// A temporary working directory with `datasets/acars_mls.txt` holding the
// given label descriptions; removed with everything in it.
class E2eWorkDir {
 public:
  E2eWorkDir(const std::string& prefix, const std::map<std::string, std::string>& labels);
  ~E2eWorkDir();
  E2eWorkDir(const E2eWorkDir&) = delete;
  E2eWorkDir& operator=(const E2eWorkDir&) = delete;

  std::string file(const std::string& name) const;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

struct KestrixRun {
  std::string out;
  std::string err;
  int status = -1;
  bool dropped = false;  // the program reported lost sample buffers
};

struct KestrixRunSpec {
  std::string recording;
  std::vector<uint32_t> channelsHz;
  std::string demodulator;         // value of --demodulator
  std::vector<std::string> extra;  // further options
  double seconds = 0;              // length of the recording
  // True once the console holds everything the test waits for; the run ends
  // then (after half a second of quiet) or after 3 s of quiet.
  std::function<bool(const KestrixRun&)> complete = [](const KestrixRun&) { return false; };
};

// kestrix on the recording, in `work` (for its datasets), until the replay has
// ended and the console is complete; then Ctrl-C. A loaded machine (or a
// sanitizer build) can starve the channel threads until the device's ring of
// sample buffers overflows; the program then reports the lost buffers. Only
// such a run is repeated, more slowly (the pace of a real dongle, then half
// of it), and the first run that lost nothing is returned. A run that lost
// buffers even at the slowest pace fails the test.
KestrixRun runKestrix(const E2eWorkDir& work, const KestrixRunSpec& spec);
