#include "SdrChannel.h"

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
  waiting_ = false;
  newSamples_ = false;
  thread_ = std::thread(&SdrChannel::threadBody, this);
}

void SdrChannel::join() {
  if (thread_.joinable()) thread_.join();
}

void SdrChannel::threadBody() {
  std::unique_lock<std::mutex> lock(*mutex_);
  waiting_ = true;  // the wait below releases the mutex
  while (!stop_) {
    ready_->wait_for(lock, std::chrono::milliseconds(100));
    if (newSamples_ && !stop_) {
      newSamples_ = false;
      processSamples(device_->samples(), device_->sampleCount());
    }
  }
}
