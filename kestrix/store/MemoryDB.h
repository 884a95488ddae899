#pragma once
// Every message that leaves the processor, kept in an SQLite database in
// memory and linked to the aircraft that sent it, so the web page can page
// through the aircraft heard and fetch one aircraft's messages. Nothing is
// written to disk: the store starts empty with every run.

#include <sqlite3.h>

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "JsonValue.h"
#include "SqlException.h"

class AcarsLabelDict;
class Message;

class MemoryDB {
 public:
  MemoryDB() = default;
  ~MemoryDB() { close(); }
  MemoryDB(const MemoryDB&) = delete;
  MemoryDB& operator=(const MemoryDB&) = delete;

  // Opens the in-memory database and creates the schema. Throws SqlException.
  void open();
  // Releases the connection; later calls do nothing.
  void close();
  bool isOpen() const { return isOpen_; }

  // Stores one message (uplinks without an aircraft). Never throws: a
  // failure is logged and reported as false.
  bool addMessage(const std::shared_ptr<const Message>& message);

  // Registrations of one page of aircraft, newest first. A negative count
  // means no limit. Throws std::runtime_error when not open, SqlException on
  // SQLite errors.
  void getAircraftsList(int32_t offset, int32_t count, std::list<std::string>& out);

  // One aircraft's messages newer than `since`, oldest first, appended to
  // the array `messages` as message objects (toJson; a null value becomes
  // an array). Throws std::runtime_error when not open,
  // SqlException on SQLite errors, the archive's exception on a stored
  // message that cannot be read back.
  void getMessages(const AcarsLabelDict* labels, const std::string& registration, int32_t since,
                   JsonValue& messages);

  // Deletes the aircraft and its messages. Never throws.
  void removeAircraft(const std::string& registration);
  // Deletes the uplinks (messages without an aircraft) stored with a
  // timestamp before `timestamp`. Never throws.
  void removeUplinksBefore(int32_t timestamp);

  // At most this many messages are kept; beyond it the oldest are deleted
  // (a little more than the excess at a time, so not every insert deletes).
  // 0 keeps everything.
  void setMessageLimit(std::size_t limit) { messageLimit_ = limit; }
  // Messages stored now.
  std::size_t messageCount();

 private:
  // With lock_ held: the stored count read back from the table, and the
  // oldest messages deleted while there are more than the limit.
  void recountMessages();
  void enforceMessageLimit();

  int64_t addAircraft(const Message& message);  // with lock_ held

  std::size_t messageLimit_ = 0;
  std::size_t messageCount_ = 0;  // guarded by lock_

  std::atomic<bool> isOpen_{false};
  sqlite3* db_ = nullptr;
  std::mutex lock_;
  std::unordered_map<std::string, int64_t> aircraftIds_;
};
