#include "VrsDb.h"

#include <boost/algorithm/string/trim.hpp>
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <ctime>
#include <exception>
#include <sstream>

#include "Log.h"

VrsDb::VrsDb(MessageOutput& output)
    : output_(output),
      clock_([] { return static_cast<uint32_t>(std::time(nullptr)); }),
      http_(std::make_shared<HttpClientSync>()),
      worker_([this] { run(); }) {}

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
  const uint32_t now = clock_();
  // While stopping, the queue is drained without waiting on the server.
  // After a failed fetch the next one waits its ten seconds too: every
  // attempt blocks this worker, and with it all output, for up to seconds.
  if (mayRefresh && now - lastUpdate_ >= 10 && (lastAttempt_ == 0 || now - lastAttempt_ >= 10)) refresh(now);
  const auto it = aircraft_.find(registration);
  return it == aircraft_.end() ? nullptr : it->second;
}

void VrsDb::refresh(uint32_t now) {
  if (url_.empty()) return;  // no server configured: the table stays empty
  lastAttempt_ = now;
  if (!http_->request(url_, false)) {
    writeLog(ERROR, "Error update VrsDb from " + url_);
    return;
  }
  writeLog(DEBUG, "Success update VrsDb");
  aircraft_.clear();
  lastUpdate_ = now;
  try {
    parseAircraftList(http_->body(), aircraft_);
  } catch (const std::exception& e) {
    writeLog(ERROR, std::string("Unable parse VRS json reply ") + e.what());
  }
}

void VrsDb::parseAircraftList(const std::string& body, std::map<std::string, std::shared_ptr<VrsAircraft>>& table) {
  namespace pt = boost::property_tree;
  std::istringstream in(body);
  pt::ptree tree;
  pt::read_json(in, tree);
  for (const auto& [unused, element] : tree.get_child("acList")) {
    const auto registration = element.get_optional<std::string>(pt::ptree::path_type("Reg", '\0'));
    if (!registration) continue;
    auto aircraft = std::make_shared<VrsAircraft>();
    for (const auto& [name, child] : element) {
      if (!child.empty()) continue;  // objects and arrays are not kept
      std::string value = child.data();
      boost::algorithm::trim(value);
      if (!value.empty()) aircraft->attributes[name] = value;
    }
    table.emplace(*registration, std::move(aircraft));
  }
}
