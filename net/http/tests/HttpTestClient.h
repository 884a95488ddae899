#pragma once
// A blocking HTTP client for the server tests: raw bytes out, one response
// at a time back (status line, headers, body by Content-Length).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>

#include "HttpText.h"

struct HttpTestResponse {
  int code = 0;
  std::string statusLine;
  std::string head;  // status line and headers, as received
  std::map<std::string, std::string> headers;
  std::string body;

  const std::string* header(const std::string& name) const {
    for (const auto& [key, value] : headers) {
      if (equalsIgnoreCase(key, name)) return &value;
    }
    return nullptr;
  }
};

class HttpTestClient {
 public:
  explicit HttpTestClient(uint16_t port) {
    socket_ = ::socket(AF_INET, SOCK_STREAM, 0);
    timeval timeout{10, 0};
    setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      throw std::runtime_error("connect failed");
    }
  }
  ~HttpTestClient() { ::close(socket_); }
  HttpTestClient(const HttpTestClient&) = delete;
  HttpTestClient& operator=(const HttpTestClient&) = delete;

  void send(const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      const ssize_t n = ::send(socket_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) throw std::runtime_error("send failed");
      sent += static_cast<std::size_t>(n);
    }
  }

  // One response; nullopt when the connection closed (or timed out) first.
  // `headOnly` for answers without a body (HEAD, 304).
  std::optional<HttpTestResponse> read(bool headOnly = false) {
    std::size_t end;
    while ((end = buffer_.find("\r\n\r\n")) == std::string::npos) {
      if (!fill()) return std::nullopt;
    }
    HttpTestResponse r;
    r.head = buffer_.substr(0, end + 2);
    buffer_.erase(0, end + 4);
    r.statusLine = r.head.substr(0, r.head.find("\r\n"));
    r.code = std::stoi(r.statusLine.substr(9, 3));
    std::size_t pos = r.statusLine.size() + 2;
    while (pos < r.head.size()) {
      const std::size_t lineEnd = r.head.find("\r\n", pos);
      const std::string line = r.head.substr(pos, lineEnd - pos);
      const std::size_t colon = line.find(": ");
      r.headers[line.substr(0, colon)] = line.substr(colon + 2);
      pos = lineEnd + 2;
    }
    if (r.code == 100) return r;
    const std::string* length = r.header("Content-Length");
    const std::size_t bodyLength = (length == nullptr || headOnly) ? 0 : std::stoul(*length);
    while (buffer_.size() < bodyLength) {
      if (!fill()) return std::nullopt;
    }
    r.body = buffer_.substr(0, bodyLength);
    buffer_.erase(0, bodyLength);
    return r;
  }

  // True when the server closed the connection (with nothing more sent).
  bool closedByServer() {
    while (true) {
      char c;
      const ssize_t n = ::recv(socket_, &c, 1, 0);
      if (n == 0) return true;
      if (n < 0) return false;
      buffer_.push_back(c);
    }
  }

  const std::string& unread() const { return buffer_; }

 private:
  bool fill() {
    char chunk[65536];
    const ssize_t n = ::recv(socket_, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer_.append(chunk, static_cast<std::size_t>(n));
    return true;
  }

  int socket_ = -1;
  std::string buffer_;
};
