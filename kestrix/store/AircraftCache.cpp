/*
 * Keeps one entry per aircraft heard in downlinks and passes every message, uplinks too, into the
 * owned MemoryDB. update and the sweep both hold lock_, so the entry map and the store's aircraft
 * rows change together. The asio timer re-arms itself after each sweep. A sweep removes aircraft
 * by the age of their first message, and with them their store rows and info records. The list
 * queries read the page order from the store and the figures from entries_.
 */
#include "AircraftCache.h"

#include <boost/asio/error.hpp>

#include <nlohmann/json.hpp>

#include <ctime>
#include <list>

#include "AircraftInfo.h"
#include "AircraftInfoCache.h"
#include "Log.h"
#include "MemoryDB.h"
#include "Message.h"

namespace {

// Wall clock in seconds, truncated to 32 bits; used when the constructor is given no Clock.
uint32_t unixNow() { return static_cast<uint32_t>(std::time(nullptr)); }

}  // namespace

AircraftCache::AircraftCache(boost::asio::io_context& io, Clock clock)
    : clock_(clock ? std::move(clock) : Clock(unixNow)), store_(std::make_shared<MemoryDB>()), timer_(io) {
  // The wait only runs when `io` is run, so arming before the store opens does no sweep yet.
  armTimer();
  store_->open();
  store_->setMessageLimit(kDefaultMessageLimit);
}

AircraftCache::~AircraftCache() {
  // Cancelling first makes the pending wait complete with operation_aborted, which the handler
  // ignores.
  timer_.cancel();
  store_->close();
}

void AircraftCache::setInfoCache(std::shared_ptr<AircraftInfoCache> cache) { infoCache_ = std::move(cache); }

void AircraftCache::setLabelDictionary(const AcarsLabelDict* labels) { labels_ = labels; }

void AircraftCache::armTimer() {
  timer_.expires_after(std::chrono::seconds(kSweepIntervalSeconds));
  // The handler captures `this`, so the wait must not outlive the cache; the destructor's cancel
  // and the aborted check below keep to that.
  timer_.async_wait([this](const boost::system::error_code& ec) {
    // A cancelled timer may complete after the cache is gone: touch nothing.
    if (ec == boost::asio::error::operation_aborted) return;
    if (ec) {
      writeLog(ERROR, "AircraftCache::removeOutdatedEntries(): timer error " + ec.message());
      return;
    }
    removeOutdatedEntries();
    // Re-armed only after a sweep succeeds, so a timer error ends the sweeps for good.
    armTimer();
  });
}

void AircraftCache::update(const std::shared_ptr<const Message>& message) {
  if (!message) return;
  const Message& m = *message;
  std::lock_guard<std::mutex> guard(lock_);
  store_->addMessage(message);
  // Direction 0 is an uplink: it is stored (without an aircraft) but creates and counts no entry.
  if (m.direction == 0) return;
  const auto found = entries_.find(m.addr);
  if (found != entries_.end()) {
    // Overwritten with each downlink as it arrives, so a late message with an older timestamp
    // still becomes last_seen.
    found->second.last_seen = m.timestamp;
    found->second.last_freq = static_cast<int32_t>(m.freq);
    ++found->second.msgs;
    return;
  }
  // The registration doubles as map key and regno; first_seen comes from the message's timestamp,
  // not the clock.
  entries_.emplace(m.addr, AircraftEntry{m.timestamp, m.timestamp, m.addr, static_cast<int32_t>(m.freq), 1});
  ++aircraftCount_;
}

void AircraftCache::setMessageLimit(std::size_t limit) { store_->setMessageLimit(limit); }

std::size_t AircraftCache::storedMessages() { return store_->messageCount(); }

void AircraftCache::removeOutdatedEntries() {
  std::lock_guard<std::mutex> guard(lock_);
  // Uplinks belong to no aircraft: they age by their own timestamp.
  store_->removeUplinksBefore(static_cast<int32_t>(clock_() - kMaxAgeSeconds));
  for (auto it = entries_.begin(); it != entries_.end();) {
    // Unsigned: an entry from the future (clock set back) counts as very old.
    const uint32_t age = clock_() - static_cast<uint32_t>(it->second.first_seen);
    // Kept at exactly twelve hours; first_seen 956,800 with now 1,000,000 gives 43200 and stays.
    if (age <= kMaxAgeSeconds) {
      ++it;
      continue;
    }
    store_->removeAircraft(it->first);
    if (infoCache_) infoCache_->erase(it->first);
    // erase returns the next iterator, so the loop removes entries without skipping any.
    it = entries_.erase(it);
    --aircraftCount_;
  }
}

JsonValue AircraftCache::entryJson(const AircraftEntry& entry) const {
  JsonValue object = JsonValue::object();
  // An empty registration leaves out the regno key rather than writing an empty string.
  if (!entry.regno.empty()) object["regno"] = entry.regno;
  object["first_seen"] = entry.first_seen;
  object["last_seen"] = entry.last_seen;
  object["last_freq"] = entry.last_freq;
  object["msgs"] = entry.msgs;
  AircraftInfo info;
  // The info record's keys go onto the same object, after the entry's own keys.
  if (infoCache_ && infoCache_->getInfo(entry.regno, info)) info.toJson(object);
  return object;
}

void AircraftCache::getAircraftsList(int32_t offset, int32_t count, JsonValue& reply) {
  std::lock_guard<std::mutex> guard(lock_);
  std::list<std::string> page;
  // The order and paging come from the store's Aircrafts rows (newest first-heard); the figures
  // come from entries_.
  store_->getAircraftsList(offset, count, page);
  JsonValue data = JsonValue::array();
  for (const std::string& registration : page) {
    const auto found = entries_.find(registration);
    if (found == entries_.end()) {
      writeLog(ERROR, "AircraftCache::getAircraftsList(): regno in DB but not in cache");
      continue;
    }
    data.push_back(entryJson(found->second));
  }
  // Only "data" is set, so keys already in `reply` stay where they are.
  reply["data"] = std::move(data);
}

void AircraftCache::getAllAircrafts(JsonValue& reply) {
  std::lock_guard<std::mutex> guard(lock_);
  JsonValue data = JsonValue::array();
  for (const auto& [registration, entry] : entries_) data.push_back(entryJson(entry));
  reply["data"] = std::move(data);
}

void AircraftCache::getAircraftMessages(const std::string& registration, int32_t since, JsonValue& messages) {
  // Takes no lock_ here; MemoryDB's own mutex serializes the read.
  store_->getMessages(labels_, registration, since, messages);
}
