#pragma once
// A recording of unsigned 8-bit I/Q pairs (a .cu8 file as rtl_sdr writes it)
// or standard input ("-"), played as a sample source: as fast as the channels
// take it (the device waits for them, nothing is dropped), or at the sample
// rate set on it with `realtime`. The end of the file ends the stream.

#include "StoredSettingsSampleSource.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>

class FileSampleSource : public StoredSettingsSampleSource {
 public:
  // Opens `path` ("-" for standard input). Throws SdrException (code -1:
  // retrying cannot help) naming the path when it cannot be opened.
  FileSampleSource(const std::string& path, bool realtime);
  ~FileSampleSource() override;

  std::string name() const override;
  bool finite() const override { return true; }
  std::vector<int> tunerGainsTenthsDb() override { return {0}; }

  int runStream(SampleSink& sink, std::size_t bufferBytes) override;
  void stopStream() override;

 private:
  // Fills `buffer` from the file; fewer bytes only at the end. -1 on a read
  // error, stops early (returning what it has) once cancelled.
  long fill(unsigned char* buffer, std::size_t size);
  bool cancelled() const { return cancelled_.load(); }

  std::string path_;
  bool realtime_;
  int fd_ = -1;
  std::atomic<bool> cancelled_{false};
  std::mutex mutex_;
  std::condition_variable wake_;
};
