#include "VrsDb.h"

#include <ctime>
#include <exception>

#include "Log.h"

VrsDb::VrsDb(MessageOutput& output) : output_(output), worker_([this] { run(); }) {}

VrsDb::~VrsDb() { stop(); }

void VrsDb::setUrl(const std::string& base) { url_ = base + "/VirtualRadar/AircraftList.json?trFmt=f"; }

void VrsDb::enqueue(std::shared_ptr<Message> message) {
  {
    std::lock_guard<std::mutex> lock(queueMutex_);
    if (stopRequested_) return;
    queue_.push_back(std::move(message));
  }
  queueChanged_.notify_one();
}

std::size_t VrsDb::queued() const {
  std::lock_guard<std::mutex> lock(queueMutex_);
  return queue_.size();
}

void VrsDb::stop() {
  std::lock_guard<std::mutex> serialise(stopMutex_);
  {
    std::lock_guard<std::mutex> lock(queueMutex_);
    stopRequested_ = true;
  }
  queueChanged_.notify_one();
  if (worker_.joinable()) worker_.join();
}

void VrsDb::run() {
  for (;;) {
    std::shared_ptr<Message> message;
    bool stopping = false;
    {
      std::unique_lock<std::mutex> lock(queueMutex_);
      queueChanged_.wait(lock, [this] { return stopRequested_ || !queue_.empty(); });
      if (queue_.empty()) return;  // stop requested and everything output
      message = std::move(queue_.front());
      queue_.pop_front();
      stopping = stopRequested_;
    }
    handle(message, stopping);
  }
}

void VrsDb::handle(const std::shared_ptr<Message>& message, bool stopping) {
  // One bad message must not end the worker: later messages still need
  // their console text and logs.
  try {
    auto aircraft = findAircraft(message->addr, !stopping);
    if (aircraft) {
      message->vrs = std::move(aircraft);
    } else {
      writeLog(DEBUG, "No info for " + message->addr);
    }
    output_.outputMessage(message);
  } catch (const std::exception& e) {
    writeLog(ERROR, "VrsDb::run(): message " + std::to_string(message->id) + ": " + e.what());
  } catch (...) {
    writeLog(ERROR, "VrsDb::run(): message " + std::to_string(message->id) + ": unknown exception");
  }
}

std::shared_ptr<VrsAircraft> VrsDb::findAircraft(const std::string& registration, bool mayRefresh) {
  const uint32_t now = static_cast<uint32_t>(std::time(nullptr));
  // While stopping, the queue is drained without waiting on the server.
  if (mayRefresh && now - lastUpdate_ >= 10) refresh(now);
  const auto it = aircraft_.find(registration);
  return it == aircraft_.end() ? nullptr : it->second;
}

void VrsDb::refresh(uint32_t /*now*/) {
  if (url_.empty()) return;  // no server configured: the table stays empty
  // Fetching url_ and rebuilding aircraft_ and lastUpdate_ from its
  // "acList" arrives with the HTTP client. Until then the table stays empty
  // and every message goes on without server data.
}
