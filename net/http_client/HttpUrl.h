#pragma once
// The parts of an "http://[user:password@]host[:port][/path]" address.

#include <cstdint>
#include <optional>
#include <string>

#include "Base64.h"

struct HttpUrl {
  std::string host;
  uint16_t port = 80;
  std::string path = "/";
  std::string user;
  std::string password;
  bool hasCredentials = false;
};

// Nullopt for anything else than plain http with a host: another scheme, a
// user without ":password", a port of 0, above 65535 or not a number.
std::optional<HttpUrl> parseHttpUrl(const std::string& url);

