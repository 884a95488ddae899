#include "VrsDb.h"

#include "GuardedThread.h"

#include <boost/algorithm/string/trim.hpp>

#include <nlohmann/json.hpp>

#include <ctime>
#include <exception>
#include <optional>
#include <stdexcept>

#include "JsonValue.h"
#include "Log.h"

namespace {

// A member's value as the table keeps it: a string as it is, a number or a
// boolean as its JSON text (the server sends "Alt": 37000 and "Reg":
// "G-EUPJ" alike). Null, objects and arrays have no text.
std::optional<std::string> attributeText(const JsonValue& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_number() || value.is_boolean()) return value.dump();
  return std::nullopt;
}

}  // namespace

VrsDb::VrsDb(MessageOutput& output)
    : output_(output),
      table_(std::make_shared<const Table>()),
      clock_([] { return static_cast<uint32_t>(std::time(nullptr)); }),
      http_(std::make_shared<HttpClientSync>()),
      refresher_(startGuardedThread("VrsDb refresher", [this] { runRefresher(); })),
      worker_(startGuardedThread("VrsDb worker", [this] { run(); })) {}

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

bool VrsDb::stopRequested() const {
  std::lock_guard<std::mutex> lock(queueMutex_);
  return stopRequested_;
}

void VrsDb::stop() {
  std::lock_guard<std::mutex> serialise(stopMutex_);
  {
    std::lock_guard<std::mutex> lock(refreshMutex_);
    refresherStop_ = true;
  }
  refreshChanged_.notify_all();
  // A fetch in progress (a server that accepts and never answers) must not
  // hold up the shutdown.
  http_->cancel();
  if (refresher_.joinable()) refresher_.join();
  {
    std::lock_guard<std::mutex> lock(queueMutex_);
    if (!stopRequested_) drainDeadline_ = std::chrono::steady_clock::now() + drainLimit_;
    stopRequested_ = true;
  }
  queueChanged_.notify_one();
  if (worker_.joinable()) worker_.join();
  std::size_t left = 0;
  {
    std::lock_guard<std::mutex> lock(queueMutex_);
    left = queue_.size();
    queue_.clear();
  }
  if (left > 0) writeLog(WARNING, "VrsDb::stop(): " + std::to_string(left) + " queued messages not output");
}

void VrsDb::run() {
  for (;;) {
    std::shared_ptr<Message> message;
    bool stopping = false;
    {
      std::unique_lock<std::mutex> lock(queueMutex_);
      queueChanged_.wait(lock, [this] { return stopRequested_ || !queue_.empty(); });
      if (queue_.empty()) return;  // stop requested and everything output
      // At stop the queue is worked through for a bounded time only; stop()
      // counts what is left.
      if (stopRequested_ && std::chrono::steady_clock::now() >= drainDeadline_) return;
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
    if (!stopping) requestRefreshIfDue();
    auto aircraft = findAircraft(message->addr);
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

std::shared_ptr<VrsAircraft> VrsDb::findAircraft(const std::string& registration) {
  std::shared_ptr<const Table> table;
  {
    std::lock_guard<std::mutex> lock(tableMutex_);
    table = table_;
  }
  const auto it = table->find(registration);
  return it == table->end() ? nullptr : it->second;
}

void VrsDb::requestRefreshIfDue() {
  if (url_.empty()) return;  // no server configured: the table stays empty
  const uint32_t now = clock_();
  {
    std::lock_guard<std::mutex> lock(refreshMutex_);
    if (refreshing_ || refreshWanted_) return;
    const bool stale = lastSuccess_ == 0 || now - lastSuccess_ >= kRefreshSeconds;
    const bool retryAllowed = lastAttemptEnd_ == 0 || now - lastAttemptEnd_ >= kRefreshSeconds;
    if (!stale || !retryAllowed) return;
    refreshWanted_ = true;
  }
  refreshChanged_.notify_all();
}

void VrsDb::runRefresher() {
  std::unique_lock<std::mutex> lock(refreshMutex_);
  for (;;) {
    refreshChanged_.wait(lock, [this] { return refresherStop_ || refreshWanted_; });
    if (refresherStop_) return;
    refreshWanted_ = false;
    refreshing_ = true;
    lock.unlock();
    refresh();
    lock.lock();
    refreshing_ = false;
  }
}

void VrsDb::refresh() {
  // Only this thread uses the client (stop() may cancel it meanwhile).
  const bool fetched = http_->request(url_, false);
  auto table = std::make_shared<Table>();
  bool parsed = false;
  if (!fetched) {
    writeLog(ERROR, "Error update VrsDb from " + url_);
  } else {
    writeLog(DEBUG, "Success update VrsDb");
    try {
      parseAircraftList(http_->body(), *table);
    } catch (const std::exception& e) {
      writeLog(ERROR, std::string("Unable parse VRS json reply ") + e.what());
    }
    parsed = true;
  }
  const uint32_t ended = clock_();
  if (parsed) {
    // A malformed answer empties the table until the next fetch, as an
    // answer without aircraft would.
    std::lock_guard<std::mutex> lock(tableMutex_);
    table_ = std::move(table);
  }
  {
    std::lock_guard<std::mutex> lock(refreshMutex_);
    lastAttemptEnd_ = ended;
    if (fetched) lastSuccess_ = ended;
  }
  ++fetchesEnded_;
}

void VrsDb::parseAircraftList(const std::string& body, std::map<std::string, std::shared_ptr<VrsAircraft>>& table) {
  // Deep nesting is refused unread (parseJson).
  const JsonValue answer = parseJson(body);
  if (!answer.is_object() || !answer.contains("acList")) throw std::runtime_error("No such node (acList)");
  const JsonValue& list = answer["acList"];
  if (!list.is_array() && !list.is_object()) return;
  for (const JsonValue& element : list) {
    if (!element.is_object()) continue;
    const auto reg = element.find("Reg");
    const auto registration = reg == element.end() ? std::nullopt : attributeText(*reg);
    if (!registration) continue;
    auto aircraft = std::make_shared<VrsAircraft>();
    for (const auto& [name, member] : element.items()) {
      auto value = attributeText(member);
      if (!value) continue;
      boost::algorithm::trim(*value);
      if (!value->empty()) aircraft->attributes[name] = std::move(*value);
    }
    table.emplace(*registration, std::move(aircraft));
  }
}
