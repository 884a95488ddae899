#include "SdrDevice.h"

#include "GuardedThread.h"
#include "Log.h"
#include "SdrException.h"

#include <algorithm>
#include <cerrno>

SdrDevice::SdrDevice(const SdrVariant& variant, std::unique_ptr<SampleSource> source)
    : variant_(variant), source_(std::move(source)), clock_([] { return Clock::now(); }) {
  finite_ = source_->finite();
}

SdrDevice::~SdrDevice() {
  stopThreads();
  source_.reset();
  channels_.clear();
}

void SdrDevice::addChannel(std::unique_ptr<SdrChannel> channel) {
  channels_.push_back(std::move(channel));
  std::stable_sort(channels_.begin(), channels_.end(),
                   [](const auto& a, const auto& b) { return a->frequencyHz() < b->frequencyHz(); });
  retuneChannels();
}

void SdrDevice::retuneChannels() {
  if (variant_.fixedCentreHz != 0) {
    // Every channel is tuned against the centre held at this moment; the fixed
    // centre takes effect afterwards, so it is in place once the second channel
    // is added.
    for (auto& channel : channels_) channel->tune(centreHz_, variant_.sampleRateHz);
    centreHz_ = variant_.fixedCentreHz;
    return;
  }
  std::vector<uint32_t> frequencies;
  frequencies.reserve(channels_.size());
  for (const auto& channel : channels_) frequencies.push_back(channel->frequencyHz());
  try {
    if (!variant_.centreForChannels) throw SdrException("SdrDevice: no rule for the centre frequency of the channels", -1);
    centreHz_ = variant_.centreForChannels(frequencies);
  } catch (...) {
    centreHz_ = 0;
    throw;
  }
  for (auto& channel : channels_) channel->tune(centreHz_, variant_.sampleRateHz);
}

void SdrDevice::setSampleRate() { source_->setSampleRateHz(variant_.sampleRateHz); }

void SdrDevice::setCenterFreq(uint32_t hz) { source_->setCenterFreqHz(hz); }

uint32_t SdrDevice::getCenterFreq() { return source_->centerFreqHz(); }

void SdrDevice::setFreqCorrection(int ppm) {
  if (source_->freqCorrectionPpm() == ppm) return;
  source_->setFreqCorrectionPpm(ppm);
}

int SdrDevice::getFreqCorrection() { return source_->freqCorrectionPpm(); }

const std::vector<int>& SdrDevice::getTunerGains() {
  if (tunerGains_.empty()) tunerGains_ = source_->tunerGainsTenthsDb();
  return tunerGains_;
}

void SdrDevice::setTunerGainMode() { source_->setManualGainMode(); }

void SdrDevice::setTunerGain(int tenthsDb) { source_->setGainTenthsDb(tenthsDb); }

void SdrDevice::start() {
  ring_.assign(kRingBuffers, std::vector<float>(kBufferLengthBytes, 0.0f));
  ringCounts_.assign(kRingBuffers, 0);
  buffersWritten_ = 0;
  stop_ = false;
  {
    std::lock_guard<std::mutex> lock(stateMutex_);
    readFinished_ = false;
    readEndedByItself_ = false;
  }
  for (auto& channel : channels_) channel->start(*this, mutex_, ready_);
  // Samples flow only once every channel waits for them: otherwise the first
  // buffers would be dropped while the channel threads are still starting.
  for (auto& channel : channels_) {
    while (!channel->waitingForSamples()) std::this_thread::yield();
  }
  readThread_ = startGuardedThread("SdrDevice read", [this] { readThreadBody(); });
}

void SdrDevice::readThreadBody() {
  // Nothing may escape this thread: a failing read is logged and stops the channels.
  try {
    if (!stop_) {
      errno = 0;
      const int rc = source_->runStream(*this, kBufferLengthBytes);
      if (rc != 0 && !stop_) throw variant_.error(variant_.readName);
      // The end of a recording is its normal end; the source reports it.
      if (!stop_ && !finite_) writeLog(ERROR, "SdrDevice: sample stream ended without cancel (device removed?)");
    }
  } catch (const std::exception& e) {
    writeLog(ERROR, std::string("SdrDevice: ") + e.what());
  }
  std::lock_guard<std::mutex> lock(stateMutex_);
  if (!stop_) {
    // Nothing more will come: the channels finish what is in the ring, then end.
    readEndedByItself_ = true;
    for (auto& channel : channels_) channel->requestDrainAndStop();
    std::lock_guard<std::mutex> ringLock(mutex_);
    ready_.notify_all();
  }
  readFinished_ = true;
  readEnded_.notify_all();
}

bool SdrDevice::readEnded() {
  std::lock_guard<std::mutex> lock(stateMutex_);
  return readFinished_;
}

bool SdrDevice::streamDrained() {
  if (!readEnded()) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  return std::all_of(channels_.begin(), channels_.end(),
                     [this](const auto& c) { return c->nextBuffer() >= buffersWritten_; });
}

void SdrDevice::onSamples(const SampleBuffer& buffer) {
  if (stop_ || buffer.valueCount() < 2 || buffer.data == nullptr || ring_.empty()) return;
  ++buffersReceived_;
  if (receivedCounter_ != nullptr) receivedCounter_->increment();
  uint64_t next = 0;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    const auto ringFull = [this] {
      uint64_t oldestInUse = buffersWritten_;
      for (const auto& channel : channels_) oldestInUse = std::min(oldestInUse, channel->nextBuffer());
      return buffersWritten_ - oldestInUse >= kRingBuffers;
    };
    // A recording waits for the channels; a live stream cannot wait.
    if (finite_) room_.wait(lock, [&] { return stop_ || !ringFull(); });
    if (stop_) return;
    next = buffersWritten_;
    if (ringFull()) {
      // The slot for this buffer still holds one that a channel has not finished.
      countDropAndReport();
      return;
    }
  }
  // The slot is no channel's until it is published below, so it is filled
  // without holding the mutex the channels need.
  std::vector<float>& slot = ring_[next % kRingBuffers];
  // Never trust the source's length beyond our buffer.
  const std::size_t count = convertToFloats(buffer, slot.data(), slot.size());
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ringCounts_[next % kRingBuffers] = count;
    buffersWritten_ = next + 1;
    ready_.notify_all();
  }
  maybeReportDrops();
}

void SdrDevice::countDropAndReport() {
  ++buffersDropped_;
  if (droppedCounter_ != nullptr) droppedCounter_->increment();
  ++droppedSinceReport_;
  maybeReportDrops();
}

void SdrDevice::maybeReportDrops() {
  if (droppedSinceReport_ == 0) return;
  const auto now = clock_();
  if (dropReported_ && now - lastDropReport_ < kDropReportInterval) return;
  writeLog(WARNING, "SdrDevice: " + std::to_string(droppedSinceReport_) +
                        " sample buffers dropped in the last 10 s, " + std::to_string(buffersDropped_.load()) +
                        " in total");
  droppedSinceReport_ = 0;
  lastDropReport_ = now;
  dropReported_ = true;
}

void SdrDevice::reportTotalDrops() {
  const uint64_t dropped = buffersDropped_.load();
  if (dropped == 0) return;
  writeLog(WARNING, "SdrDevice: " + std::to_string(dropped) + " sample buffers dropped since start, of " +
                        std::to_string(buffersReceived_.load()) + " received");
}

void SdrDevice::cancel() {
  const bool hadRead = readThread_.joinable();
  stopThreads();
  bool endedByItself = false;
  {
    std::lock_guard<std::mutex> lock(stateMutex_);
    endedByItself = readEndedByItself_;
  }
  if (!hadRead || endedByItself) {
    // The read is gone: never started, or the device went away under it.
    errno = hadRead ? ENODEV : EINVAL;
    throw variant_.error(variant_.cancelName);
  }
}

void SdrDevice::stopThreads() {
  stop_ = true;
  {
    // A read waiting for room sees the stop.
    std::lock_guard<std::mutex> lock(mutex_);
    room_.notify_all();
  }
  if (readThread_.joinable()) {
    std::unique_lock<std::mutex> lock(stateMutex_);
    // The read may be just about to start when we get here, and a source may miss
    // a stop that comes before its stream runs (librtlsdr refuses to cancel a read
    // that is not running yet): keep stopping until it has ended.
    while (!readFinished_) {
      lock.unlock();
      source_->stopStream();
      lock.lock();
      readEnded_.wait_for(lock, std::chrono::milliseconds(100), [this] { return readFinished_; });
    }
    lock.unlock();
    readThread_.join();
    reportTotalDrops();
  }
  bool draining = false;
  {
    std::lock_guard<std::mutex> lock(stateMutex_);
    draining = readEndedByItself_;
  }
  // After a read that ended by itself the channels finish the ring first
  // (a bounded amount of work); a cancel stops them at once.
  if (!draining) {
    for (auto& channel : channels_) channel->requestStop();
  }
  {
    std::lock_guard<std::mutex> ringLock(mutex_);
    ready_.notify_all();
  }
  for (auto& channel : channels_) channel->join();
}
