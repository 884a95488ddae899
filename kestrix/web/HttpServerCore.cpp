#include "HttpServerCore.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <system_error>
#include <utility>

#include "HttpDate.h"
#include "HttpTaskQueue.h"
#include "HttpText.h"
#include "Log.h"

namespace {

int64_t steadyMilliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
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

// Errors of accept that mean the process (or system) has no descriptor or
// buffer to spare: retrying at once would fail again.
bool isResourceShortage(int error) {
  return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

}  // namespace

HttpServerCore::HttpServerCore(Callback callback, Clock clock, MonotonicClock monotonicMs)
    : clock_(clock ? std::move(clock) : Clock(unixSecondsNow)),
      monotonicMs_(monotonicMs ? std::move(monotonicMs) : MonotonicClock(steadyMilliseconds)),
      documentRoot_(clock_),
      tasks_(std::make_shared<HttpTaskQueue>()) {
  services_.callback = std::move(callback);
  services_.documentRoot = &documentRoot_;
  services_.tasks = tasks_;
  options_["document_root"] = std::nullopt;
  options_["listening_port"] = std::nullopt;
  options_["index_files"] = "index.html,index.htm,index.shtml,index.cgi,index.php,index.lp";
  documentRoot_.setIndexFiles(*options_["index_files"]);
}

HttpServerCore::~HttpServerCore() {
  poll(0);
  clients_.clear();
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
    if (name == "document_root") documentRoot_.setRoot(it->second);
    if (name == "index_files") documentRoot_.setIndexFiles(std::string(value));
    return {};
  }
  sockaddr_in address{};
  if (!parseListeningAddress(value, address)) return "Cannot bind to port";
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd.valid()) return "Cannot bind to port";
  const int on = 1;
  socklen_t length = sizeof address;
  // The system's largest backlog: a crowd of clients arriving at once waits
  // in the kernel for the next pass instead of being refused or reset.
  if (setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
      ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd.get(), SOMAXCONN) != 0 ||
      getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return "Cannot bind to port";
  }
  listenSocket_ = std::move(fd);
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
  tasks_->runPending();
  const int64_t now = clock_();
  if (acceptPausedUntil_ != 0 && monotonicMs_() >= acceptPausedUntil_) acceptPausedUntil_ = 0;

  std::vector<pollfd> watched;
  watched.reserve(clients_.size() + 2);
  watched.push_back({tasks_->wakeFd(), POLLIN, 0});
  const bool listening = listenSocket_.valid() && acceptPausedUntil_ == 0;
  if (listening) watched.push_back({listenSocket_.get(), POLLIN, 0});
  const std::size_t firstClient = watched.size();
  for (Client& client : clients_) {
    HttpConnection& c = *client.connection;
    if (now > client.lastIo + kIdleSeconds) c.abort();
    c.pump();
  }
  std::erase_if(clients_, [](const Client& client) { return client.connection->finished(); });
  for (const Client& client : clients_) {
    const HttpConnection& c = *client.connection;
    const short events = static_cast<short>((c.wantsInput() ? POLLIN : 0) | (c.output().empty() ? 0 : POLLOUT));
    watched.push_back({client.socket.get(), events, 0});
  }

  int wait = waitMs;
  if (acceptPausedUntil_ != 0) {
    const int64_t rest = std::max<int64_t>(0, acceptPausedUntil_ - monotonicMs_());
    wait = static_cast<int>(std::min<int64_t>(wait, rest));
  }
  const int ready = ::poll(watched.data(), watched.size(), wait);
  if (ready > 0) {
    const int64_t after = clock_();
    if (watched[0].revents & POLLIN) tasks_->runPending();
    // Connections accepted in this pass are only watched from the next one.
    const std::size_t watchedClients = clients_.size();
    if (listening && (watched[1].revents & POLLIN)) acceptPending(after);
    for (std::size_t i = 0; i < watchedClients; ++i) {
      Client& client = clients_[i];
      const short revents = watched[firstClient + i].revents;
      if (revents == 0 || client.connection->finished()) continue;
      if (revents & POLLIN) {
        receive(client, after);
      } else if (revents & (POLLHUP | POLLERR | POLLNVAL)) {
        client.connection->abort();  // gone while nothing was read from it
      }
      // Answers produced just now usually fit the socket at once.
      if (!client.connection->finished() && !client.connection->output().empty()) transmit(client, after);
    }
  }
  std::erase_if(clients_, [](const Client& client) { return client.connection->finished(); });
  if (limitEpisode_ && clients_.size() < maxConnections_) limitEpisode_ = false;
  connectionCount_ = clients_.size();
}

void HttpServerCore::wake() {
  tasks_->post([] {});
}

void HttpServerCore::acceptPending(int64_t now) {
  for (int i = 0; i < kAcceptsPerPass; ++i) {
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    UniqueFd fd(::accept4(listenSocket_.get(), reinterpret_cast<sockaddr*>(&peer), &length,
                          SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (!fd.valid()) {
      // Linux checks for a free descriptor before it looks for a waiting
      // client, so only a failure of the first accept (the socket was
      // readable) says that a client is kept waiting.
      if (i == 0 && isResourceShortage(errno)) pauseAccepting(errno);
      return;  // nothing more waiting (or a client that left before it was taken)
    }
    descriptorEpisode_ = false;
    if (clients_.size() >= maxConnections_) {
      refuse(std::move(fd));
      continue;
    }
    // Replies go out whole as soon as they are written: without this, the
    // last part of a reply larger than one segment waits for the client's
    // delayed acknowledgement of the part before it.
    const int noDelay = 1;
    ::setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
    Client client;
    client.socket = std::move(fd);
    client.connection = std::make_shared<HttpConnection>(services_, text, ntohs(peer.sin_port));
    client.lastIo = now;
    clients_.push_back(std::move(client));
  }
}

void HttpServerCore::refuse(UniqueFd socket) {
  if (!limitEpisode_) {
    limitEpisode_ = true;
    writeLog(WARNING, "HttpServerCore::acceptPending(): " + std::to_string(maxConnections_) +
                          " connections open, refusing new ones");
  }
  static const std::string kBusy =
      "HTTP/1.1 503 Server Error\r\nContent-Length: 17\r\nContent-Type: text/plain\r\nConnection: close\r\n\r\n"
      "503 Server Error\n";
  // One try: a client that cannot take these few bytes at once loses them.
  [[maybe_unused]] const ssize_t sent =
      ::send(socket.get(), kBusy.data(), kBusy.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  ::shutdown(socket.get(), SHUT_WR);
}

void HttpServerCore::pauseAccepting(int error) {
  acceptPausedUntil_ = monotonicMs_() + kAcceptPauseMs;
  if (acceptPausedUntil_ == 0) acceptPausedUntil_ = 1;
  if (descriptorEpisode_) return;
  descriptorEpisode_ = true;
  const std::string reason = std::error_code(error, std::generic_category()).message();
  writeLog(WARNING, "HttpServerCore::acceptPending(): cannot accept connections (" + reason + "), trying again every " +
                        std::to_string(kAcceptPauseMs) + " ms");
}

void HttpServerCore::receive(Client& client, int64_t now) {
  HttpConnection& c = *client.connection;
  client.lastIo = now;
  char buffer[kReceiveChunk];
  const ssize_t n = ::recv(client.socket.get(), buffer, sizeof buffer, 0);
  if (n == 0 || (n < 0 && isHardError(errno))) {
    c.abort();
    return;
  }
  if (n < 0) return;
  c.receive(std::string_view(buffer, static_cast<std::size_t>(n)));
}

void HttpServerCore::transmit(Client& client, int64_t now) {
  HttpConnection& c = *client.connection;
  const std::string_view pending = c.output();
  const ssize_t n = ::send(client.socket.get(), pending.data(), pending.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  if (n < 0) {
    if (isHardError(errno)) c.abort();
    return;
  }
  c.consumeOutput(static_cast<std::size_t>(n));
  client.lastIo = now;
  c.pump();  // the next piece of a file, or requests held back while the output was full
}
