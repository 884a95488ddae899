#pragma once
// The receiver: one sample source and the channels that share its stream.
//
// Source:          the SampleSource it was built on (a dongle through
//                  librtlsdr, a recording, an rtl_tcp server).
// Tuning:          setSampleRate (the variant's), setCenterFreq / getCenterFreq,
//                  setFreqCorrection.
// Gain:            getTunerGains (tenths of dB, cached), setTunerGainMode, setTunerGain.
// Streaming:       start (channel threads, then the read thread), cancel (joins all).
//
// Configuration, start and cancel run on one thread (the caller's). The read
// thread runs the source's stream; each buffer it delivers is converted to
// floats into the next slot of a ring of kRingBuffers buffers (about half a
// second of ACARS signal, three seconds of AIS) and wakes the channels; every
// channel thread works through the ring in order at its own pace, so a channel
// that is late by a few hundred milliseconds catches up instead of losing
// data. A buffer arriving while the ring is full (the slowest channel has not
// finished the oldest slot) is dropped, counted and reported: WARNING at most
// every 10 s, and the total at stop when it is not zero. A finite sample
// source (a recording) is never dropped from: its stream waits for a free
// slot instead (back-pressure).
// Set-up failures are SdrException; the stream path never throws.

#include "MetricCounter.h"
#include "SampleSink.h"
#include "SampleSource.h"
#include "SdrChannel.h"
#include "SdrException.h"
#include "SdrVariant.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class SdrDevice : private SampleSink {
 public:
  using Clock = std::chrono::steady_clock;

  // The most bytes of one buffer of the stream; a ring slot holds as many floats.
  static constexpr uint32_t kBufferLengthBytes = 102400;
  static constexpr uint32_t kRingBuffers = 16;
  static constexpr auto kDropReportInterval = std::chrono::seconds(10);

  // Reads from `source`, opened already (a dongle, a recording, an rtl_tcp server).
  SdrDevice(const SdrVariant& variant, std::unique_ptr<SampleSource> source);
  // Stops any running thread, closes the source and deletes the channels.
  ~SdrDevice() override;
  SdrDevice(const SdrDevice&) = delete;
  SdrDevice& operator=(const SdrDevice&) = delete;

  // --- channels ---
  // Takes ownership, keeps the list sorted by frequency and retunes every channel
  // to the new centre (the variant's fixed centre, or the one it chooses for
  // the channels). Throws the variant's SdrException when the channels do not
  // fit the band.
  void addChannel(std::unique_ptr<SdrChannel> channel);
  const std::vector<std::unique_ptr<SdrChannel>>& channels() const { return channels_; }
  uint32_t centerFreqHz() const { return centreHz_; }  // the variant's; 0 until a channel exists

  // --- tuning ---
  void setSampleRate();
  void setCenterFreq(uint32_t hz);
  uint32_t getCenterFreq();
  // Sets the correction unless the source already has that value (librtlsdr
  // refuses a correction equal to the current one).
  void setFreqCorrection(int ppm);
  int getFreqCorrection();

  // --- gain ---
  const std::vector<int>& getTunerGains();  // tenths of dB; read once, then cached
  void setTunerGainMode();                  // manual gain
  void setTunerGain(int tenthsDb);

  // --- streaming ---
  void start();
  // Stops the read and joins the read thread and every channel thread (after a
  // read that ended by itself, the channels first finish the buffers already in
  // the ring). Logs the total of dropped buffers when there were any (so does
  // the destructor when the read was never cancelled). Throws the
  // variant's cancel text afterwards when no read was running (never started,
  // or it had ended by itself, e.g. an unplugged dongle).
  void cancel();

  // True once the read thread has ended (cancelled, failed or device removed).
  bool readEnded();
  // True once the read has ended and every channel has processed every
  // buffer of the ring: nothing more will come out of the decoders.
  bool streamDrained();

  // --- the ring (caller holds mutex()) ---
  // Buffers published so far; buffer n lives in slot n % kRingBuffers until
  // every channel has finished it.
  uint64_t buffersWritten() const { return buffersWritten_; }
  const float* samples(uint64_t buffer) const { return ring_[buffer % kRingBuffers].data(); }
  std::size_t sampleCount(uint64_t buffer) const { return ringCounts_[buffer % kRingBuffers]; }
  // The most recent buffer (tests).
  const float* samples() const { return samples(buffersWritten_ - 1); }
  std::size_t sampleCount() const { return buffersWritten_ == 0 ? 0 : sampleCount(buffersWritten_ - 1); }

  // A channel has finished a buffer (caller holds mutex()): its slot may be free.
  void bufferFinished() { room_.notify_all(); }

  // --- statistics (any thread) ---
  uint64_t buffersReceived() const { return buffersReceived_; }
  uint64_t buffersDropped() const { return buffersDropped_; }
  // Counters of the program's metrics that the read thread also counts into
  // (either may be null); set before start. They outlive the device, so the
  // totals go on growing across devices opened one after the other.
  void setStreamCounters(MetricCounter* received, MetricCounter* dropped) {
    receivedCounter_ = received;
    droppedCounter_ = dropped;
  }

  // Clock for the drop reports; tests inject their own.
  void setClock(std::function<Clock::time_point()> clock) { clock_ = std::move(clock); }

  // One buffer of the stream, as the source hands it over (public for tests).
  void onSamples(const SampleBuffer& buffer) override;
  // The mutex over the ring's indices (public for tests).
  std::mutex& mutex() { return mutex_; }

 private:
  void readThreadBody();
  void countDropAndReport();
  void maybeReportDrops();
  void reportTotalDrops();
  void retuneChannels();
  void stopThreads();

  SdrVariant variant_;
  std::unique_ptr<SampleSource> source_;
  std::atomic<bool> stop_{false};
  std::vector<int> tunerGains_;

  std::thread readThread_;
  std::mutex mutex_;
  std::vector<std::vector<float>> ring_;      // slots written by the read thread outside the mutex
  std::vector<std::size_t> ringCounts_;       // guarded by mutex_
  uint64_t buffersWritten_ = 0;               // guarded by mutex_
  std::condition_variable ready_;
  std::condition_variable room_;  // a slot was freed (waited on for a finite source)
  bool finite_ = false;           // a recording: wait for room instead of dropping
  std::vector<std::unique_ptr<SdrChannel>> channels_;
  uint32_t centreHz_ = 0;

  // Read thread state, guarded by stateMutex_.
  std::mutex stateMutex_;
  std::condition_variable readEnded_;
  bool readFinished_ = false;
  bool readEndedByItself_ = false;

  std::atomic<uint64_t> buffersReceived_{0};
  std::atomic<uint64_t> buffersDropped_{0};
  MetricCounter* receivedCounter_ = nullptr;
  MetricCounter* droppedCounter_ = nullptr;
  uint64_t droppedSinceReport_ = 0;  // read thread only
  std::function<Clock::time_point()> clock_;
  Clock::time_point lastDropReport_{};  // read thread only
  bool dropReported_ = false;           // read thread only
};
