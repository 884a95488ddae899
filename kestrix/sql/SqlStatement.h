#pragma once
// One prepared SQLite statement, released when the object goes. The prepare
// and step routines log failures as "<context> <connection's error message>"
// at ERROR, which every SQLite user of this program shares.

#include <sqlite3.h>

#include <cstdint>
#include <string>

// Writes "<context> <the connection's current error message>" at ERROR,
// with one more line break at the end when `lineBreak` is set.
void logSqlError(sqlite3* db, const std::string& context, bool lineBreak = false);

// How a database's error lines look: the in-memory store and the read-only
// database files write them slightly differently, and log watchers match on
// both forms.
struct SqlLogStyle {
  const char* prepareContext;
  bool lineBreak;
};
inline constexpr SqlLogStyle kStoreLogStyle{"sqlite3_prepare_v2() ", false};
inline constexpr SqlLogStyle kFileDatabaseLogStyle{"sqlite3_prepare_v2()", true};

class SqlStatement {
 public:
  explicit SqlStatement(SqlLogStyle style = kStoreLogStyle) : style_(style) {}
  ~SqlStatement() { release(); }
  SqlStatement(const SqlStatement&) = delete;
  SqlStatement& operator=(const SqlStatement&) = delete;

  // sqlite3_prepare_v2 over the whole text. On failure logs the style's
  // prepare context with the error and returns the result code.
  int prepare(sqlite3* db, const std::string& sql);

  // sqlite3_step, repeated at once up to 5 more times while SQLite answers
  // BUSY or LOCKED. A result other than ROW or DONE is logged as
  // "sqlite3_step() <error>" and the statement is released.
  int step();

  // Finalizes the statement; a failure is logged as "<context> <error>".
  void release(const char* context = "sqlite3_finalize()");

  sqlite3_stmt* get() const { return statement_; }
  explicit operator bool() const { return statement_ != nullptr; }

 private:
  SqlLogStyle style_;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* statement_ = nullptr;
};
