#pragma once
// One decoding channel of an SdrDevice.
//
// The device's read thread publishes each buffer of the stream in a ring and wakes every
// channel; each channel runs its own thread, which waits (under the device
// mutex, at most 100 ms at a time so a stop is noticed without a wake-up) for
// the next buffer it has not processed, then processes it without holding the
// mutex and moves on. Channels work side by side, each at its own pace; the
// read thread drops a buffer only when the slowest channel is a whole ring
// behind.
//
// Subclasses supply the signal path: `tune` when the device's centre frequency
// is known, `processSamples` for each buffer of interleaved I/Q floats.

#include "SdrDecoder.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

class SdrDevice;

class SdrChannel {
 public:
  SdrChannel(uint32_t frequencyHz, std::unique_ptr<SdrDecoder> decoder);
  virtual ~SdrChannel();
  SdrChannel(const SdrChannel&) = delete;
  SdrChannel& operator=(const SdrChannel&) = delete;

  uint32_t frequencyHz() const { return frequencyHz_; }
  SdrDecoder* decoder() const { return decoder_.get(); }

  // Signal path. `tune` runs on the configuring thread before `start`;
  // `processSamples` runs on the channel thread, one buffer after the other.
  virtual void tune(uint32_t centreHz, uint32_t sampleRateHz) = 0;
  virtual void processSamples(const float* values, std::size_t count) = 0;

  // Thread control, used by SdrDevice.
  void start(SdrDevice& device, std::mutex& mutex, std::condition_variable& ready);
  // The next buffer of the device's ring this channel will process (caller
  // holds the device mutex): every earlier one is finished.
  uint64_t nextBuffer() const { return nextBuffer_; }
  // Stop at once (cancel), or once every published buffer is processed (the
  // stream ended by itself).
  void requestStop() { stop_ = true; }
  void requestDrainAndStop() { drainAndStop_ = true; }
  void join();
  bool running() const { return thread_.joinable(); }
  // True once the thread waits for samples (so the first buffer is not lost to start-up).
  bool waitingForSamples() const { return waiting_; }

 private:
  void threadBody();

  uint32_t frequencyHz_;
  std::unique_ptr<SdrDecoder> decoder_;
  std::thread thread_;
  SdrDevice* device_ = nullptr;
  std::mutex* mutex_ = nullptr;
  std::condition_variable* ready_ = nullptr;
  uint64_t nextBuffer_ = 0;  // guarded by the device mutex
  std::atomic<bool> stop_{false};
  std::atomic<bool> drainAndStop_{false};
  std::atomic<bool> waiting_{false};
};
