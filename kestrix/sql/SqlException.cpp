/*
 * Builds the exception's text from the SQLite result code and sqlite3_errstr's description.
 */
#include "SqlException.h"

#include <sqlite3.h>

SqlException::SqlException(int32_t code)
    : code_(code), text_("SQLite error " + std::to_string(code) + ": " + sqlite3_errstr(code)) {}
