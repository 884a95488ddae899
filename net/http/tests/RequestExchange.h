#pragma once
// A request whose answer lands in a connection without a socket, so what the
// handlers write can be read back directly.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "HttpConnection.h"
#include "HttpRequest.h"

struct RequestExchange {
  static const HttpConnection::Services& noServices() {
    static const HttpConnection::Services services;
    return services;
  }
  std::shared_ptr<HttpConnection> connection = std::make_shared<HttpConnection>(noServices());
  HttpRequest request;

  explicit RequestExchange(std::string method, std::string uri,
                           std::vector<std::pair<std::string, std::string>> headers = {}) {
    request.method = std::move(method);
    request.uri = std::move(uri);
    request.httpVersion = "1.1";
    request.headers = std::move(headers);
    request.connection = connection;
  }
  std::string output() const { return std::string(connection->output()); }
  std::string body() const { return output().substr(output().find("\r\n\r\n") + 4); }
  std::string header(const std::string& name) const {
    const std::size_t at = output().find("\r\n" + name + ": ");
    if (at == std::string::npos) return {};
    const std::size_t start = at + name.size() + 4;
    return output().substr(start, output().find("\r\n", start) - start);
  }
};
