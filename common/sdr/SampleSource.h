#pragma once
// A stream of unsigned 8-bit I/Q pairs, as rtl_sdr writes them, that takes a
// dongle's place: a recording (FileSampleSource) or an rtl_tcp server
// (RtlTcpSampleSource). An SdrDevice built on a source reaches it through the
// same RtlSdrApi contract as librtlsdr (sampleSourceApi), so the samples go
// through the same read thread, ring, channel threads and drop counting.
//
// Identification:  name (for logs), finite.
// Tuning and gain: set / get of the settings a dongle takes; a source applies
//                  what it can (rtl_tcp sends them to the server).
// Streaming:       readAsync (on the device's read thread) until cancelAsync
//                  (any thread) or the end of a finite stream.
// Settings are made on the configuring thread before the read starts.

#include "RtlSdrApi.h"

#include <cstdint>
#include <utility>
#include <string>
#include <vector>

class SampleSource {
 public:
  // Numbered as rtl_tcp's commands.
  enum class Setting : uint8_t {
    kCenterFreqHz = 0x01,
    kSampleRateHz = 0x02,
    kManualGainMode = 0x03,
    kGainTenthsDb = 0x04,
    kFreqCorrectionPpm = 0x05,
  };

  virtual ~SampleSource() = default;

  // "file recording.cu8", "rtl_tcp 192.168.1.5:1234".
  virtual std::string name() const = 0;
  // A recording: it ends, and reading it faster than real time must not lose
  // buffers (the device waits for its channels instead of dropping).
  virtual bool finite() const = 0;

  // 0 when applied, non-zero otherwise (as librtlsdr's calls).
  int set(Setting setting, int32_t value);
  // The last value set (0 before).
  int32_t get(Setting setting) const;
  // The tuner's gains in tenths of dB (never empty).
  virtual std::vector<int> tunerGains() const = 0;

  // Calls `callback` with buffers of `bufferLength` bytes (the last one of a
  // recording may be shorter, never odd) until cancelAsync or the end of the
  // stream. Returns 0, or non-zero when the stream failed.
  virtual int readAsync(rtlsdr_read_async_cb_t callback, void* context, uint32_t bufferLength) = 0;
  virtual int cancelAsync() = 0;

 protected:
  // Applies a setting (after it is stored); false refuses it.
  virtual bool apply(Setting setting, int32_t value);
  // Every setting made so far with its last value, in the order first made
  // (a server that comes back gets them again in that order).
  const std::vector<std::pair<Setting, int32_t>>& settings() const { return settings_; }

 private:
  std::vector<std::pair<Setting, int32_t>> settings_;
};

// The RtlSdrApi whose device handles are SampleSource objects; `close` deletes
// the source. Enumeration and `open` report no device: a source is handed to
// SdrDevice ready-made.
const RtlSdrApi& sampleSourceApi();
