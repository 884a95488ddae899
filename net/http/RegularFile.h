#pragma once
// Opening files that the web server serves from disk. Only regular files are
// opened, and never in a way that can block the server's thread: a FIFO, a
// device or a socket that takes the place of a file is refused.

#include <sys/stat.h>

#include <string>

#include "UniqueFd.h"

// The path's status (symbolic links followed); false when it does not exist
// or cannot be examined.
bool statPath(const std::string& path, struct stat& info);

// Opens `path` for reading when it is a regular file; `info` then holds the
// opened file's status. An invalid descriptor for anything else: a path
// that is no regular file is never opened, and one that changed into
// something else in the meantime is opened without blocking and closed again.
UniqueFd openRegularFile(const std::string& path, struct stat& info);

// Reads exactly `size` bytes from the start of the file into `out`; false
// when the file ends earlier or a read fails.
bool readWholeFile(int fd, std::size_t size, std::string& out);
