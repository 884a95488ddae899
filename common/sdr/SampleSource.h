#pragma once
// Where an SdrDevice's samples come from: an RTL2832U dongle through
// librtlsdr (RtlSdrSource), a recording (FileSampleSource) or an rtl_tcp
// server (RtlTcpSampleSource).
//
// Threads: identification, tuning and gain are called on the configuring
// thread, before runStream and never while it runs. runStream runs on the
// device's read thread; stopStream may be called from any thread.
// Errors: set-up calls throw SdrException; the stream reports through its
// return value and never throws once buffers flow.

#include "SampleSink.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class SampleSource {
 public:
  virtual ~SampleSource() = default;

  // --- identification ---
  // For logs: "file recording.cu8", "rtl_tcp 192.168.1.5:1234", "RTL-SDR #0".
  virtual std::string name() const = 0;
  // True for a recording: it ends, and reading it faster than real time must
  // not lose buffers (the device waits for its channels instead of dropping).
  virtual bool finite() const = 0;

  // --- tuning ---
  virtual void setSampleRateHz(uint32_t hz) = 0;
  virtual void setCenterFreqHz(uint32_t hz) = 0;
  virtual uint32_t centerFreqHz() = 0;  // as the source reports it
  virtual void setFreqCorrectionPpm(int ppm) = 0;
  virtual int freqCorrectionPpm() = 0;  // 0 until set

  // --- gain ---
  virtual std::vector<int> tunerGainsTenthsDb() = 0;  // never empty
  virtual void setManualGainMode() = 0;               // the gain set below instead of the tuner's own
  virtual void setGainTenthsDb(int tenthsDb) = 0;

  // --- streaming ---
  // Delivers buffers of at most `bufferBytes` (never a part I/Q pair) to
  // `sink` until stopStream or the end of a finite stream. Returns 0 then, or
  // non-zero when the stream failed (errno may tell why). Throws SdrException
  // when the stream cannot be started.
  virtual int runStream(SampleSink& sink, std::size_t bufferBytes) = 0;
  // Ends runStream. A stream that is only starting may miss the stop: the
  // caller repeats it until runStream has returned.
  virtual void stopStream() = 0;
};
