#include "HttpServerCore.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <utility>

#include "HttpConnection.h"
#include "HttpDate.h"
#include "HttpResponse.h"
#include "HttpText.h"

namespace {


bool makeNonBlocking(int fd) {
  const int flags = fcntl(fd, F_GETFL, 0);
  return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0 && fcntl(fd, F_SETFD, FD_CLOEXEC) == 0;
}

// "8080" or "a.b.c.d:8080", the whole text, port at most 65535.
bool parseListeningAddress(std::string_view text, sockaddr_in& address) {
  address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  std::string_view portText = text;
  const std::size_t colon = text.rfind(':');
  if (colon != std::string_view::npos) {
    const std::string host(text.substr(0, colon));
    if (inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1) return false;
    portText = text.substr(colon + 1);
  }
  unsigned port = 0;
  const auto [end, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
  if (portText.empty() || ec != std::errc() || end != portText.data() + portText.size() || port > 65535) {
    return false;
  }
  address.sin_port = htons(static_cast<uint16_t>(port));
  return true;
}

bool isHardError(int error) { return error != EINTR && error != EAGAIN && error != EWOULDBLOCK; }

}  // namespace

HttpConnection::~HttpConnection() {
  if (socket >= 0) ::close(socket);
}

HttpServerCore::HttpServerCore(Callback callback, Clock clock)
    : callback_(std::move(callback)), clock_(clock ? std::move(clock) : Clock(unixSecondsNow)) {
  for (const char* name : {"access_control_list", "access_log_file", "document_root", "extra_mime_types",
                           "hide_files_patterns", "listening_port", "url_rewrites"}) {
    options_[name] = std::nullopt;
  }
  options_["index_files"] = "index.html,index.htm,index.shtml,index.cgi,index.php,index.lp";
  options_["ssi_pattern"] = "**.shtml$|**.shtm$";
}

HttpServerCore::~HttpServerCore() {
  poll(0);
  connections_.clear();
  if (listenSocket_ >= 0) ::close(listenSocket_);
}

std::optional<std::string> HttpServerCore::option(std::string_view name) const {
  const auto it = options_.find(name);
  return it == options_.end() ? std::nullopt : it->second;
}

std::string HttpServerCore::setOption(std::string_view name, std::string_view value) {
  const auto it = options_.find(name);
  if (it == options_.end()) return "No such option";
  if (name != "listening_port") {
    it->second = std::string(value);
    return {};
  }
  sockaddr_in address{};
  if (!parseListeningAddress(value, address)) return "Cannot bind to port";
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return "Cannot bind to port";
  const int on = 1;
  socklen_t length = sizeof address;
  if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
      ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 5) != 0 ||
      !makeNonBlocking(fd) || getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(fd);
    return "Cannot bind to port";
  }
  if (listenSocket_ >= 0) ::close(listenSocket_);
  listenSocket_ = fd;
  boundPort_ = ntohs(address.sin_port);
  std::string text(value);
  if (const std::size_t colon = text.rfind(':'); colon != std::string::npos) {
    text = text.substr(0, colon + 1) + std::to_string(boundPort_);
  } else {
    text = std::to_string(boundPort_);
  }
  it->second = text;
  return {};
}

void HttpServerCore::poll(int waitMs) {
  const int64_t now = clock_();
  std::vector<pollfd> watched;
  std::vector<std::shared_ptr<HttpConnection>> watchedConnections;
  if (listenSocket_ >= 0) watched.push_back({listenSocket_, POLLIN, 0});
  for (const auto& c : connections_) {
    if (now > c->lastIo + kIdleSeconds) c->closeNow = true;
    if (!c->closeNow && c->streamingFile()) streamFile(c);
    if (c->closeWhenSent && c->sendBuffer.empty()) c->closeNow = true;
    if (c->closeNow) continue;
    const short events = static_cast<short>(POLLIN | (c->sendBuffer.empty() ? 0 : POLLOUT));
    watched.push_back({c->socket, events, 0});
    watchedConnections.push_back(c);
  }
  std::erase_if(connections_, [](const auto& c) { return c->closeNow; });

  const int ready = ::poll(watched.data(), watched.size(), waitMs);
  if (ready > 0) {
    const int64_t after = clock_();
    std::size_t index = 0;
    if (listenSocket_ >= 0) {
      if (watched[0].revents & POLLIN) acceptOne(after);
      index = 1;
    }
    for (const auto& c : watchedConnections) {
      const short revents = watched[index++].revents;
      if (c->closeNow) continue;
      if (revents & (POLLIN | POLLHUP | POLLERR)) receive(c, after);
      if (!c->closeNow && (revents & POLLOUT)) transmit(*c, after);
    }
  }
  std::erase_if(connections_, [](const auto& c) { return c->closeNow; });
  connectionCount_ = connections_.size();
}

void HttpServerCore::acceptOne(int64_t now) {
  sockaddr_in peer{};
  socklen_t length = sizeof peer;
  const int fd = ::accept(listenSocket_, reinterpret_cast<sockaddr*>(&peer), &length);
  if (fd < 0) return;
  auto c = std::make_shared<HttpConnection>(fd);
  if (!makeNonBlocking(fd)) return;  // the connection's destructor closes the socket
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
  c->remoteIp = text;
  c->remotePort = ntohs(peer.sin_port);
  c->lastIo = now;
  connections_.push_back(std::move(c));
}

void HttpServerCore::receive(const std::shared_ptr<HttpConnection>& connection, int64_t now) {
  HttpConnection& c = *connection;
  c.lastIo = now;
  char buffer[kReceiveChunk];
  const ssize_t n = ::recv(c.socket, buffer, sizeof buffer, 0);
  if (n == 0 || (n < 0 && isHardError(errno))) {
    c.closeNow = true;
    return;
  }
  if (n < 0) return;
  c.receiveBuffer.append(buffer, static_cast<std::size_t>(n));
  processRequests(connection);
}

void HttpServerCore::transmit(HttpConnection& c, int64_t now) {
  const ssize_t n = ::send(c.socket, c.sendBuffer.data(), c.sendBuffer.size(), MSG_NOSIGNAL);
  if (n < 0) {
    if (isHardError(errno)) c.closeNow = true;
    return;
  }
  c.sendBuffer.erase(0, static_cast<std::size_t>(n));
  c.lastIo = now;
  if (c.sendBuffer.empty() && c.closeWhenSent) c.closeNow = true;
}

void HttpServerCore::processRequests(const std::shared_ptr<HttpConnection>& connection) {
  HttpConnection& c = *connection;
  while (!c.closeNow && !c.closeWhenSent && !c.streamingFile()) {
    if (!c.haveHead) {
      const HeadScan scan = scanRequestHead(c.receiveBuffer);
      if (scan.state == HeadScan::State::kInvalid) return sendError(c, 400);
      if (scan.state == HeadScan::State::kNeedMore) {
        if (c.receiveBuffer.size() > kMaxHeadBytes) sendError(c, 413);
        return;
      }
      HeadParse parsed = parseRequestHead(std::string_view(c.receiveBuffer).substr(0, scan.length));
      c.receiveBuffer.erase(0, scan.length);
      if (parsed.error == HeadParse::Error::kBadRequest) return sendError(c, 400);
      c.head = std::move(parsed.head);
      if (parsed.error == HeadParse::Error::kBadVersion) return sendError(c, 505);

      c.contentLength = 0;
      for (const auto& [name, value] : c.head.headers) {
        if (equalsIgnoreCase(name, "Expect") && equalsIgnoreCase(value, "100-continue")) {
          c.sendBuffer += "HTTP/1.1 100 Continue\r\n\r\n";
        }
      }
      for (const auto& [name, value] : c.head.headers) {
        if (!equalsIgnoreCase(name, "Content-Length")) continue;
        // A length that is not a plain decimal number, or one too large to
        // hold, ends the connection instead of buffering without limit.
        const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), c.contentLength);
        if (ec != std::errc() || end != value.data() + value.size()) return sendError(c, 400);
        if (c.contentLength > kMaxBodyBytes) return sendError(c, 413);
        break;
      }
      c.haveHead = true;
    }
    if (c.receiveBuffer.size() < c.contentLength) return;
    handOver(connection);
  }
}

void HttpServerCore::handOver(const std::shared_ptr<HttpConnection>& c) {
  auto request = std::make_shared<HttpRequest>();
  request->method = c->head.method;
  request->uri = c->head.path;
  request->httpVersion = c->head.httpVersion;
  request->queryString = c->head.queryString;
  request->headers = c->head.headers;
  request->remoteIp = c->remoteIp;
  request->remotePort = c->remotePort;
  request->body = c->receiveBuffer.substr(0, c->contentLength);
  c->receiveBuffer.erase(0, c->contentLength);
  request->connection = c;
  request->serial = c->requestSerial;
  c->haveHead = false;

  c->endpoint = HttpConnection::Endpoint::kCallback;
  bool handled = false;
  try {
    handled = callback_(request);
  } catch (const std::exception&) {
    // A failing handler must not take the server down; its connection ends.
    return sendError(*c, 500);
  }
  if (c->closeNow) return;
  if (handled) {
    closeOut(*c, keepAliveRequested(request->httpVersion, request->header("Connection")));
    return;
  }
  c->endpoint = HttpConnection::Endpoint::kNone;
  serveDocumentRoot(*c, *request);
}

void HttpServerCore::closeOut(HttpConnection& c, bool keepAlive) {
  c.statusCode = 0;
  c.headerBlockEnded = false;
  c.endpoint = HttpConnection::Endpoint::kNone;
  c.haveHead = false;
  c.contentLength = 0;
  c.file.close();
  c.fileRemaining = 0;
  ++c.requestSerial;
  if (keepAlive) return;  // processRequests goes on with what is buffered
  if (c.sendBuffer.empty()) {
    c.closeNow = true;
  } else {
    c.closeWhenSent = true;
  }
}

void HttpServerCore::sendError(HttpConnection& c, int code) {
  const std::string reason = reasonPhrase(code);
  const std::string body = (code >= 300 && code < 400) ? "" : std::to_string(code) + " " + reason + "\n";
  c.sendBuffer += "HTTP/1.1 " + std::to_string(code) + " " + reason + "\r\nContent-Length: " +
                  std::to_string(body.size()) + "\r\nContent-Type: text/plain\r\n\r\n" + body;
  closeOut(c, false);
}
