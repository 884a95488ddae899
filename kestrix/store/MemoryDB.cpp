/*
 * Keeps the messages in an in-memory SQLite connection with two tables: Aircrafts, one row per
 * registration, and Messages, each row pointing at its aircraft or at none for uplinks. Every
 * public call except open checks isOpen_ and then takes lock_ before touching db_. Private helpers
 * run with lock_ already held. aircraftIds_ caches each registration's row id, so a downlink
 * usually needs one insert. recountMessages rereads the message count after any delete, because
 * cascades and limits remove an unknown number of rows.
 */
#include "MemoryDB.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <stdexcept>

#include "AcarsDict.h"
#include "Log.h"
#include "Message.h"
#include "MessageJson.h"
#include "SqlStatement.h"

namespace {

// foreign_keys must be switched on per connection for ON DELETE CASCADE to work. The nullable
// aircraftId marks uplinks. addr UNIQUE is what lets INSERT OR IGNORE in addAircraft detect a
// known aircraft.
const char* const kSchema[] = {
    "PRAGMA foreign_keys = ON;",
    "CREATE TABLE IF NOT EXISTS Aircrafts (aircraftId INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, addr TEXT UNIQUE "
    "NOT NULL, timestamp INTEGER NOT NULL);",
    "CREATE TABLE IF NOT EXISTS Messages (msgId INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, aircraftId INTEGER, "
    "timestamp INTEGER NOT NULL, msg BLOB NOT NULL, level REAL, "
    "FOREIGN KEY(aircraftId) REFERENCES Aircrafts(aircraftId) ON DELETE CASCADE);",
};

}  // namespace

void MemoryDB::open() {
  sqlite3* db = nullptr;
  // Each ":memory:" connection is a fresh, empty database.
  const int rc = sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE, nullptr);
  if (rc != SQLITE_OK) {
    logSqlError(db, "MemoryDB::open() ");
    // The handle is closed even on failure, because sqlite3_open_v2 can still hand one back.
    if (sqlite3_close(db) != SQLITE_OK) logSqlError(db, "MemoryDB::open sqlite3_close");
    throw SqlException(rc);
  }
  for (const char* sql : kSchema) {
    SqlStatement statement;
    int code = statement.prepare(db, sql);
    if (code == SQLITE_OK) {
      code = statement.step();
      if (code == SQLITE_DONE) continue;
    }
    // The statement goes before sqlite3_close, which refuses to close a connection with
    // unfinalized statements. db_ and isOpen_ stay unset, so the object remains closed after the
    // throw.
    statement.release();
    sqlite3_close(db);
    throw SqlException(code);
  }
  db_ = db;
  isOpen_ = true;
}

void MemoryDB::close() {
  // Returning when not open makes a second close, and the destructor after an explicit close, do
  // nothing.
  if (!isOpen_) return;
  std::lock_guard<std::mutex> guard(lock_);
  // Each finalize unlinks the statement, so asking again from nullptr walks through all that are
  // left.
  while (sqlite3_stmt* leftover = sqlite3_next_stmt(db_, nullptr)) {
    if (sqlite3_finalize(leftover) != SQLITE_OK) logSqlError(db_, "slite3_finalize()");
  }
  if (sqlite3_close(db_) != SQLITE_OK) logSqlError(db_, "sqlite3_close()");
  db_ = nullptr;
  isOpen_ = false;
  // The cached ids belonged to the closed database and would point at nothing after a reopen.
  aircraftIds_.clear();
  writeLog(DEBUG, "MemoryDB::close() closed");
}

int64_t MemoryDB::addAircraft(const Message& m) {
  SqlStatement insert;
  // OR IGNORE keeps the first row's timestamp, so an aircraft's place in the list is fixed by its
  // first downlink.
  int rc = insert.prepare(db_, "INSERT OR IGNORE INTO Aircrafts(addr, timestamp)  VALUES(?, ?);");
  if (rc != SQLITE_OK) {
    logSqlError(db_, "MemoryDB::addAircraft()");
    throw SqlException(rc);
  }
  sqlite3_bind_text(insert.get(), 1, m.addr.data(), static_cast<int>(m.addr.size()), SQLITE_TRANSIENT);
  sqlite3_bind_int(insert.get(), 2, m.timestamp);
  rc = insert.step();
  if (rc != SQLITE_DONE) {
    logSqlError(db_, "MemoryDB::addAircraft()");
    throw SqlException(rc);
  }
  insert.release();
  // sqlite3_changes is 1 only when this insert created the row.
  if (sqlite3_changes(db_) > 0) return sqlite3_last_insert_rowid(db_);

  // The row was already there (ignored): the last inserted id would belong
  // to some other row, so look the aircraft's own id up.
  SqlStatement select;
  rc = select.prepare(db_, "SELECT aircraftId FROM Aircrafts WHERE addr = ?;");
  if (rc != SQLITE_OK) throw SqlException(rc);
  sqlite3_bind_text(select.get(), 1, m.addr.data(), static_cast<int>(m.addr.size()), SQLITE_TRANSIENT);
  rc = select.step();
  if (rc != SQLITE_ROW) throw SqlException(rc);
  return sqlite3_column_int64(select.get(), 0);
}

bool MemoryDB::addMessage(const std::shared_ptr<const Message>& message) {
  if (!isOpen_) {
    writeLog(ERROR, "MemoryDB::add_message() database is not open");
    return false;
  }
  if (!message) return false;
  const Message& m = *message;
  std::lock_guard<std::mutex> guard(lock_);
  // isOpen_ is read before the lock; close may have run in between, so db_ is checked again under
  // it.
  if (db_ == nullptr) return false;  // closed meanwhile
  std::string blob;
  try {
    // The archive is built before anything is written, so a message that cannot be serialized
    // leaves both tables untouched.
    blob = saveMessageArchive(m);
  } catch (const std::exception& e) {
    writeLog(ERROR, std::string("MemoryDB::addMessage() ") + e.what());
    return false;
  }

  int64_t aircraftId = 0;
  if (m.direction != 0) {
    const auto known = aircraftIds_.find(m.addr);
    if (known != aircraftIds_.end()) {
      aircraftId = known->second;
    } else {
      try {
        // A failed aircraft insert caches no id, so the next message from it tries again.
        aircraftId = addAircraft(m);
      } catch (const SqlException&) {
        return false;
      }
      aircraftIds_.emplace(m.addr, aircraftId);
    }
  }

  SqlStatement insert;
  if (insert.prepare(db_, "INSERT INTO Messages (aircraftId, timestamp, msg, level)  VALUES(?, ?, ?, ?);") !=
      SQLITE_OK) {
    logSqlError(db_, "MemoryDB::addMessage()");
    return false;
  }
  if (m.direction != 0) {
    sqlite3_bind_int64(insert.get(), 1, aircraftId);
  } else {
    sqlite3_bind_null(insert.get(), 1);
  }
  sqlite3_bind_int(insert.get(), 2, m.timestamp);
  sqlite3_bind_blob(insert.get(), 3, blob.data(), static_cast<int>(blob.size()), SQLITE_TRANSIENT);
  // The signal level is not part of the archived message: it has a column.
  if (m.levelDb && std::isfinite(*m.levelDb)) {
    sqlite3_bind_double(insert.get(), 4, static_cast<double>(*m.levelDb));
  } else {
    sqlite3_bind_null(insert.get(), 4);
  }
  // step() has already logged and released the statement on failure, so the count stays as it was.
  if (insert.step() != SQLITE_DONE) return false;
  insert.release();
  // The insert is counted at once; the limit check that follows may recount from the table.
  ++messageCount_;
  enforceMessageLimit();
  return true;
}

std::size_t MemoryDB::messageCount() {
  std::lock_guard<std::mutex> guard(lock_);
  return messageCount_;
}

void MemoryDB::recountMessages() {
  SqlStatement count;
  // A failed prepare or step leaves messageCount_ at its last value.
  if (count.prepare(db_, "SELECT COUNT(*) FROM Messages;") != SQLITE_OK || count.step() != SQLITE_ROW) {
    logSqlError(db_, "MemoryDB::recountMessages()");
    return;
  }
  messageCount_ = static_cast<std::size_t>(sqlite3_column_int64(count.get(), 0));
}

void MemoryDB::enforceMessageLimit() {
  // With limit 200 nothing happens until the count reaches 201.
  if (messageLimit_ == 0 || messageCount_ <= messageLimit_) return;
  // The oldest go first (ids grow with every insert); one percent more than
  // the excess, so the next hundreds of inserts delete nothing.
  const std::size_t excess = messageCount_ - messageLimit_ + messageLimit_ / 100;
  SqlStatement remove;
  if (remove.prepare(db_, "DELETE FROM Messages WHERE msgId IN (SELECT msgId FROM Messages ORDER BY msgId LIMIT ?);") !=
      SQLITE_OK) {
    logSqlError(db_, "MemoryDB::enforceMessageLimit()");
    return;
  }
  sqlite3_bind_int64(remove.get(), 1, static_cast<sqlite3_int64>(excess));
  if (remove.step() != SQLITE_DONE) {
    logSqlError(db_, "MemoryDB::enforceMessageLimit()");
    return;
  }
  remove.release();
  recountMessages();
}

void MemoryDB::removeUplinksBefore(int32_t timestamp) {
  if (!isOpen_) return;
  std::lock_guard<std::mutex> guard(lock_);
  if (db_ == nullptr) return;
  SqlStatement remove;
  // Only rows without an aircraft match; downlinks leave only through removeAircraft or the limit.
  if (remove.prepare(db_, "DELETE FROM Messages WHERE aircraftId IS NULL AND timestamp < ?;") != SQLITE_OK) {
    logSqlError(db_, "MemoryDB::removeUplinksBefore()");
    return;
  }
  sqlite3_bind_int(remove.get(), 1, timestamp);
  if (remove.step() != SQLITE_DONE) {
    logSqlError(db_, "MemoryDB::removeUplinksBefore()");
    return;
  }
  remove.release();
  recountMessages();
}

// LIMIT offset, count in SQLite treats a negative count as no limit. Rows are appended after
// whatever `out` already holds.
void MemoryDB::getAircraftsList(int32_t offset, int32_t count, std::list<std::string>& out) {
  if (!isOpen_) throw std::runtime_error("MemoryDB::getAircraftsList(): no connection open");
  std::lock_guard<std::mutex> guard(lock_);
  if (db_ == nullptr) throw std::runtime_error("MemoryDB::getAircraftsList(): no connection open");
  SqlStatement select;
  int rc = select.prepare(db_, "SELECT addr FROM Aircrafts ORDER BY timestamp DESC LIMIT ?, ?;");
  if (rc != SQLITE_OK) {
    logSqlError(db_, "MemoryDB::getAircraftList()");
    throw SqlException(rc);
  }
  sqlite3_bind_int64(select.get(), 1, offset);
  sqlite3_bind_int64(select.get(), 2, count);
  while ((rc = select.step()) == SQLITE_ROW) {
    const auto* text = sqlite3_column_text(select.get(), 0);
    if (text == nullptr) continue;
    // The byte length is taken from SQLite rather than relying on a terminating zero.
    out.emplace_back(reinterpret_cast<const char*>(text),
                     static_cast<std::size_t>(sqlite3_column_bytes(select.get(), 0)));
  }
  if (rc != SQLITE_DONE) {
    logSqlError(db_, "MemoryDB::getAircraftsList()");
    throw SqlException(rc);
  }
}

void MemoryDB::getMessages(const AcarsLabelDict* labels, const std::string& registration, int32_t since,
                           JsonValue& messages) {
  if (!isOpen_) throw std::runtime_error("MemoryDB::getMessages(): no connection open");
  std::lock_guard<std::mutex> guard(lock_);
  if (db_ == nullptr) throw std::runtime_error("MemoryDB::getMessages(): no connection open");
  // An existing array is appended to; only a null value is replaced.
  if (messages.is_null()) messages = JsonValue::array();
  // Sorting by the message timestamp returns messages in time order whatever order they arrived
  // in. Uplinks have a NULL aircraftId and never match the join.
  const std::string sql =
      "SELECT Messages.msg, Messages.level FROM Messages JOIN Aircrafts ON Aircrafts.aircraftId"
      " WHERE Aircrafts.addr = ?"
      " AND Messages.timestamp > " +
      std::to_string(since) +
      " AND  Aircrafts.aircraftId = Messages.aircraftId ORDER BY Messages.timestamp;";
  SqlStatement select;
  int rc = select.prepare(db_, sql);
  if (rc != SQLITE_OK) {
    logSqlError(db_, "MemoryDB::getMessages()");
    throw SqlException(rc);
  }
  // The registration is bound, not spliced into the text, so quotes in it cannot change the
  // statement.
  sqlite3_bind_text(select.get(), 1, registration.data(), static_cast<int>(registration.size()), SQLITE_TRANSIENT);
  while ((rc = select.step()) == SQLITE_ROW) {
    const int length = sqlite3_column_bytes(select.get(), 0);
    if (length <= 0) {
      writeLog(ERROR, "MemoryDB::getMessages(): blob len is null");
      continue;
    }
    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(select.get(), 0));
    // Exceptions from loading the archive propagate to the caller with the lock released by the
    // guard.
    Message message = loadMessageArchive(std::string(bytes, static_cast<std::size_t>(length)));
    if (sqlite3_column_type(select.get(), 1) != SQLITE_NULL) {
      // The level column takes priority over the archive; NULL leaves levelDb as it loaded.
      message.levelDb = static_cast<float>(sqlite3_column_double(select.get(), 1));
    }
    JsonValue object = JsonValue::object();
    toJson(message, object, labels, nullptr);
    messages.push_back(std::move(object));
  }
  if (rc != SQLITE_DONE) {
    logSqlError(db_, "MemoryDB::getMessages()");
    throw SqlException(rc);
  }
}

void MemoryDB::removeAircraft(const std::string& registration) {
  if (!isOpen_) return;
  std::lock_guard<std::mutex> guard(lock_);
  if (db_ == nullptr) return;
  SqlStatement remove;
  // The foreign key cascade deletes the aircraft's messages with its row. An unknown registration
  // deletes nothing and still ends in DONE.
  if (remove.prepare(db_, "DELETE FROM Aircrafts WHERE addr = ?") != SQLITE_OK) {
    logSqlError(db_, "MemoryDB::removeAircraft()");
    return;
  }
  sqlite3_bind_text(remove.get(), 1, registration.data(), static_cast<int>(registration.size()), SQLITE_TRANSIENT);
  if (remove.step() != SQLITE_DONE) {
    logSqlError(db_, "MemoryDB::removeAircraft()");
    return;
  }
  remove.release();
  // Dropping the cached id makes the next downlink insert a new row with a new timestamp, so the
  // aircraft returns as newest.
  aircraftIds_.erase(registration);
  recountMessages();  // its messages went with it
}
