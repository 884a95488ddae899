#pragma once
// Opens, tunes and starts the SDR receiver, and keeps trying while it fails.
//
// A failed attempt prints its error on standard error, closes whatever it
// opened and is repeated after a pause that grows from 1 s to 30 s (a dongle
// that is busy or briefly unplugged comes back). Failures that cannot go away,
// such as channels that do not fit the band, end the retries at once.

#include "AcarsDemodulatorChoice.h"
#include "RtlSdrApi.h"
#include "SampleSource.h"
#include "SdrDecoder.h"
#include "SdrDevice.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <vector>

namespace kestrix {

struct ReceiverSettings {
  int deviceIndex = 0;
  std::vector<uint32_t> frequenciesHz;
  std::optional<float> gainDb;
  std::optional<int> freqCorrectionPpm;
  AcarsDemodulator demodulator = kDefaultAcarsDemodulator;  // which channel each decoder needs
  // The program's counters the device counts its sample buffers into (may be null).
  MetricCounter* buffersReceived = nullptr;
  MetricCounter* buffersDropped = nullptr;
  // Opens the sample source that takes the dongle's place (--input-file,
  // --rtltcp); empty: the dongle at deviceIndex.
  std::function<std::unique_ptr<SampleSource>()> openSource;
};

using DecoderFactory = std::function<std::unique_ptr<SdrDecoder>(uint32_t frequencyHz)>;

// One set-up attempt: open, one channel per frequency (of the kind the
// settings' demodulator needs; `makeDecoder` gives its decoder), sample rate, centre,
// correction, the settings print on `err`, gain, start. Throws on failure; the
// device is closed again before the exception leaves.
std::unique_ptr<SdrDevice> openReceiver(const RtlSdrApi& api, const ReceiverSettings& settings,
                                        const DecoderFactory& makeDecoder, std::ostream& err);

// The pause before attempt number `failures` + 1: 1, 2, 4, 8, 16, then 30 s.
std::chrono::seconds receiverRetryDelay(int failures);

// A failure that repeating cannot mend (the channel plan's errors).
bool isPermanentReceiverFailure(const std::exception& error);

class ReceiverStarter {
 public:
  using Attempt = std::function<std::unique_ptr<SdrDevice>()>;
  using DelayFunction = std::function<std::chrono::steady_clock::duration(int failures)>;

  // `onGiveUp` runs (on the I/O thread) when a permanent failure ends the retries.
  ReceiverStarter(boost::asio::io_context& io, Attempt attempt, std::ostream& err, std::function<void()> onGiveUp);

  // Tests shorten the pauses.
  void setDelayFunction(DelayFunction delay) { delay_ = std::move(delay); }

  // First attempt now; later ones on the I/O service's timer.
  void start();
  // Cancels a pending retry.
  void stop();

  SdrDevice* device() const { return device_.get(); }
  std::unique_ptr<SdrDevice> takeDevice() { return std::move(device_); }
  int failures() const { return failures_; }

 private:
  void attempt();

  boost::asio::steady_timer timer_;
  Attempt attempt_;
  std::ostream& err_;
  std::function<void()> onGiveUp_;
  DelayFunction delay_;
  std::unique_ptr<SdrDevice> device_;
  int failures_ = 0;
  bool stopped_ = false;
};

}  // namespace kestrix
