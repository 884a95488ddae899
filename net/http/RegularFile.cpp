#include "RegularFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

bool statPath(const std::string& path, struct stat& info) { return ::stat(path.c_str(), &info) == 0; }

UniqueFd openRegularFile(const std::string& path, struct stat& info) {
  if (!statPath(path, info) || !S_ISREG(info.st_mode)) return UniqueFd();
  // O_NONBLOCK: should the path have become a FIFO since the check, opening
  // it still returns at once; fstat below then refuses it.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!fd.valid() || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return UniqueFd();
  return fd;
}

bool readWholeFile(int fd, std::size_t size, std::string& out) {
  out.resize(size);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd, out.data() + done, size - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}
