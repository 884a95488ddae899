/*
 * Owns one read-only SQLite connection, opened on request by open and released by close or by the
 * destructor.
 */
#include "SqliteFileDatabase.h"

#include <stdexcept>
#include <utility>

#include "Log.h"
#include "SqlException.h"
#include "SqlStatement.h"

SqliteFileDatabase::SqliteFileDatabase(std::string path, Texts texts) : path_(std::move(path)), texts_(texts) {}

void SqliteFileDatabase::open() {
  if (db_ != nullptr) return;
  if (path_.empty()) throw std::runtime_error(texts_.emptyPath);
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  if (rc != SQLITE_OK) {
    logSqlError(db, texts_.openContextWithPath ? "sqlite3_open_v2() " + path_ : std::string("sqlite3_open_v2()"), true);
    // SQLite may hand back a handle even when opening fails, so it is closed here and db_ stays
    // null.
    if (sqlite3_close(db) != SQLITE_OK) logSqlError(db, texts_.closeContext, true);
    throw SqlException(rc);
  }
  db_ = db;
}

void SqliteFileDatabase::close() {
  if (db_ == nullptr) return;
  // Statements still open would make sqlite3_close fail, so every one of them is finalized first.
  while (sqlite3_stmt* leftover = sqlite3_next_stmt(db_, nullptr)) {
    if (sqlite3_finalize(leftover) != SQLITE_OK) logSqlError(db_, "slite3_finalize()", true);
  }
  if (sqlite3_close(db_) != SQLITE_OK) logSqlError(db_, "sqlite3_close()", true);
  // Cleared even when the close failed, so isOpen turns false.
  db_ = nullptr;
  writeLog(DEBUG, std::string(texts_.name) + "::close() closed");
}
