#pragma once
// A read-only SQLite database file made by other software, opened once and
// queried from the aircraft information worker only. Shared by the
// BaseStation and flight-route databases, which differ in their queries and
// in the texts of a few error lines.

#include <sqlite3.h>

#include <string>

class SqliteFileDatabase {
 public:
  struct Texts {
    const char* name;           // "BasestationDB", used in the close line
    const char* emptyPath;      // runtime error text for an empty path
    bool openContextWithPath;   // "sqlite3_open_v2() <path>" instead of "sqlite3_open_v2()"
    const char* closeContext;   // error context of a failed close after a failed open
  };

  SqliteFileDatabase(std::string path, Texts texts);
  ~SqliteFileDatabase() { close(); }
  SqliteFileDatabase(const SqliteFileDatabase&) = delete;
  SqliteFileDatabase& operator=(const SqliteFileDatabase&) = delete;

  // Opens the file read-only (it must exist). Does nothing when open. Throws
  // std::runtime_error for an empty path, SqlException when SQLite fails.
  void open();
  void close();
  bool isOpen() const { return db_ != nullptr; }
  const std::string& path() const { return path_; }

 protected:
  sqlite3* connection() const { return db_; }

 private:
  std::string path_;
  Texts texts_;
  sqlite3* db_ = nullptr;
};
