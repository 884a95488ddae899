#pragma once
// The aircraft heard: one entry per registration with the times of its first
// and latest message, the frequency of its latest message and a message
// count. Owns the in-memory message store, into which every message goes,
// and removes aircraft (with their stored messages and looked-up information)
// twelve hours after they were first heard, and uplinks twelve hours after
// they were stored. The store keeps at most kDefaultMessageLimit messages
// (setMessageLimit), dropping the oldest, so months of running stay within
// a fixed amount of memory.

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "JsonValue.h"

class AcarsLabelDict;
class AircraftInfoCache;
class MemoryDB;
class Message;

struct AircraftEntry {
  int32_t first_seen = 0;  // timestamp of the message that created the entry
  int32_t last_seen = 0;   // timestamp of the latest message counted
  std::string regno;
  int32_t last_freq = 0;  // Hz
  uint32_t msgs = 0;
};

class AircraftCache {
 public:
  using Clock = std::function<uint32_t()>;  // Unix time, seconds

  static constexpr uint32_t kMaxAgeSeconds = 43200;
  static constexpr int kSweepIntervalSeconds = 300;
  static constexpr std::size_t kDefaultMessageLimit = 100000;

  // Opens the store and arms the ageing timer on `io`. Throws SqlException
  // when the store cannot be opened.
  explicit AircraftCache(boost::asio::io_context& io, Clock clock = {});
  ~AircraftCache();
  AircraftCache(const AircraftCache&) = delete;
  AircraftCache& operator=(const AircraftCache&) = delete;

  void setInfoCache(std::shared_ptr<AircraftInfoCache> cache);
  void setLabelDictionary(const AcarsLabelDict* labels);
  // Most messages the store keeps (0: no limit).
  void setMessageLimit(std::size_t limit);
  std::size_t storedMessages();

  // Stores the message and, for a downlink, counts it for its aircraft.
  void update(const std::shared_ptr<const Message>& message);

  // One page of the aircraft list, newest aircraft first, as the array
  // "data" of `reply`: per aircraft regno (text, when known), first_seen,
  // last_seen (Unix time), last_freq (Hz), msgs (numbers) and its
  // information record's keys. Throws SqlException on store errors.
  void getAircraftsList(int32_t offset, int32_t count, JsonValue& reply);
  // Every aircraft, in no particular order, the same way.
  void getAllAircrafts(JsonValue& reply);
  uint32_t aircraftCount() const { return aircraftCount_; }
  // One aircraft's stored messages newer than `since`, oldest first, as an
  // array of message objects (toJson).
  void getAircraftMessages(const std::string& registration, int32_t since, JsonValue& messages);

  // One ageing sweep: removes every aircraft first heard more than twelve
  // hours ago, and every uplink stored more than twelve hours ago. Run by the
  // timer every 300 s.
  void removeOutdatedEntries();

 private:
  void armTimer();
  JsonValue entryJson(const AircraftEntry& entry) const;

  Clock clock_;
  std::mutex lock_;
  std::unordered_map<std::string, AircraftEntry> entries_;
  std::atomic<uint32_t> aircraftCount_{0};
  std::shared_ptr<MemoryDB> store_;
  std::shared_ptr<AircraftInfoCache> infoCache_;
  const AcarsLabelDict* labels_ = nullptr;
  boost::asio::steady_timer timer_;
};
