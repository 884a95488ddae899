#include "HttpUrl.h"

namespace {

constexpr const char* kScheme = "http://";
constexpr std::size_t kSchemeLength = 7;

}  // namespace

std::optional<HttpUrl> parseHttpUrl(const std::string& url) {
  if (url.size() <= 6 || url.compare(0, kSchemeLength, kScheme) != 0) return std::nullopt;
  HttpUrl out;
  std::size_t hostStart = kSchemeLength;
  // Credentials end at an '@' before the path; an '@' inside the path is
  // part of the path.
  const std::size_t authorityEnd = url.find('/', kSchemeLength);
  const std::size_t at = url.find('@', kSchemeLength);
  if (at != std::string::npos && (authorityEnd == std::string::npos || at < authorityEnd)) {
    const std::string credentials = url.substr(kSchemeLength, at - kSchemeLength);
    const std::size_t colon = credentials.find(':');
    if (colon == std::string::npos) return std::nullopt;
    out.user = credentials.substr(0, colon);
    out.password = credentials.substr(colon + 1);
    out.hasCredentials = true;
    hostStart = at + 1;
  }
  const std::size_t hostEnd = url.find_first_of("/:", hostStart);
  out.host = url.substr(hostStart, hostEnd == std::string::npos ? std::string::npos : hostEnd - hostStart);
  if (out.host.empty()) return std::nullopt;
  std::size_t pathStart = hostEnd;
  if (hostEnd != std::string::npos && url[hostEnd] == ':') {
    pathStart = url.find('/', hostEnd + 1);
    const std::string digits =
        url.substr(hostEnd + 1, pathStart == std::string::npos ? std::string::npos : pathStart - hostEnd - 1);
    unsigned long port = 0;
    for (const char c : digits) {
      if (c < '0' || c > '9') return std::nullopt;
      port = port * 10 + static_cast<unsigned long>(c - '0');
      if (port > 65535) return std::nullopt;
    }
    if (port == 0) return std::nullopt;
    out.port = static_cast<uint16_t>(port);
  }
  if (pathStart != std::string::npos) out.path = url.substr(pathStart);
  if (out.path.empty()) out.path = "/";
  if (out.path[0] != '/') out.path.insert(0, "/");
  return out;
}
