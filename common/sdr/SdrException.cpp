/*
 * Builds exceptions whose text and code come from errno.
 */
#include "SdrException.h"

#include <cerrno>
#include <cstring>

SdrException SdrException::fromErrno(const std::string& operation) {
  const int err = errno;
  return SdrException(operation + ": " + std::strerror(err), err);
}
