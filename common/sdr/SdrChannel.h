#pragma once
// One decoding channel of an SdrDevice.
//
// The device's read thread fills a shared sample buffer and wakes every channel;
// each channel runs its own thread, which takes the device mutex, waits for new
// samples (at most 100 ms at a time, so a stop is noticed without a wake-up) and
// processes the buffer while still holding the mutex. Channels therefore work
// one after the other, and the read thread (which only try-locks) drops a USB
// buffer when a channel is still busy with the previous one.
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
  // `processSamples` runs on the channel thread with the device mutex held.
  virtual void tune(uint32_t centreHz, uint32_t sampleRateHz) = 0;
  virtual void processSamples(const float* values, std::size_t count) = 0;

  // Thread control, used by SdrDevice.
  void start(SdrDevice& device, std::mutex& mutex, std::condition_variable& ready);
  void markNewSamples() { newSamples_ = true; }  // caller holds the device mutex
  bool hasNewSamples() const { return newSamples_; }  // caller holds the device mutex
  void requestStop() { stop_ = true; }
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
  bool newSamples_ = false;  // guarded by the device mutex
  std::atomic<bool> stop_{false};
  std::atomic<bool> waiting_{false};
};
