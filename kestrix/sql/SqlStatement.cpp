/*
 * Wraps one prepared SQLite statement. prepare replaces any earlier statement, and step retries a
 * few times on busy or locked. Any failure is logged with the connection's error text and
 * finalizes the statement.
 */
#include "SqlStatement.h"

#include "Log.h"

void logSqlError(sqlite3* db, const std::string& context, bool lineBreak) {
  writeLog(ERROR, context + " " + (db != nullptr ? sqlite3_errmsg(db) : "no connection") + (lineBreak ? "\n" : ""));
}

int SqlStatement::prepare(sqlite3* db, const std::string& sql) {
  release();
  db_ = db;
  // The length counts the terminating NUL, so SQLite reads the whole string.
  const int rc = sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()) + 1, &statement_, nullptr);
  if (rc != SQLITE_OK) {
    logSqlError(db, style_.prepareContext, style_.lineBreak);
    release();
  }
  return rc;
}

int SqlStatement::step() {
  int rc = sqlite3_step(statement_);
  // Up to five retries follow at once, with no wait between them.
  for (int retry = 0; retry < 5 && (rc == SQLITE_BUSY || rc == SQLITE_LOCKED); ++retry) rc = sqlite3_step(statement_);
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
    logSqlError(db_, "sqlite3_step()", style_.lineBreak);
    release();
  }
  return rc;
}

void SqlStatement::release(const char* context) {
  if (statement_ == nullptr) return;
  const int rc = sqlite3_finalize(statement_);
  // The pointer is cleared before logging, so a second release returns at once.
  statement_ = nullptr;
  if (rc != SQLITE_OK) logSqlError(db_, context, style_.lineBreak);
}
