#include "SdrChannel.h"

#include "GuardedThread.h"
#include "SdrDevice.h"

#include <chrono>

SdrChannel::SdrChannel(uint32_t frequencyHz, std::unique_ptr<SdrDecoder> decoder)
    : frequencyHz_(frequencyHz), decoder_(std::move(decoder)) {}

SdrChannel::~SdrChannel() {
  requestStop();
  join();
}

void SdrChannel::start(SdrDevice& device, std::mutex& mutex, std::condition_variable& ready) {
  device_ = &device;
  mutex_ = &mutex;
  ready_ = &ready;
  stop_ = false;
  drainAndStop_ = false;
  waiting_ = false;
  nextBuffer_ = 0;
  thread_ = startGuardedThread("SdrChannel " + std::to_string(frequencyHz_) + " Hz", [this] { threadBody(); });
}

void SdrChannel::join() {
  if (thread_.joinable()) thread_.join();
}

void SdrChannel::threadBody() {
  std::unique_lock<std::mutex> lock(*mutex_);
  waiting_ = true;  // the wait below releases the mutex
  while (!stop_) {
    if (nextBuffer_ == device_->buffersWritten()) {
      if (drainAndStop_) break;
      ready_->wait_for(lock, std::chrono::milliseconds(100));
      continue;
    }
    // The slot stays ours until nextBuffer_ moves past it: the read thread
    // never refills a slot that a channel has not finished.
    const float* values = device_->samples(nextBuffer_);
    const std::size_t count = device_->sampleCount(nextBuffer_);
    lock.unlock();
    processSamples(values, count);
    lock.lock();
    ++nextBuffer_;
    device_->bufferFinished();
  }
}
