#pragma once
// One plain HTTP/1.0 GET on a borrowed io_context, reported to a handler.
// Resolve and connect each get 3 s (every address of the host is tried in
// turn, within the one connect limit); sending the request and reading the
// answer together get `ioTimeout` (a server that accepts and never answers
// must not block its caller for ever). An answer is never buffered beyond
// its limits: a head over kMaxHeadBytes or a body over the body limit
// (16 MiB unless set lower or higher) ends the request with an error.

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/streambuf.hpp>

#include <chrono>
#include <map>
#include <cstddef>
#include <memory>
#include <sstream>
#include <string>

#include "HttpResponseHandler.h"
#include "TcpConnect.h"
#include "HttpUrl.h"

using HttpHeaders = std::map<std::string, std::string>;

struct HttpTimeouts {
  std::chrono::milliseconds resolve{3000};
  std::chrono::milliseconds connect{3000};
  std::chrono::milliseconds io{10000};  // writing the request and reading the answer
};

class HttpClient : public std::enable_shared_from_this<HttpClient> {
 public:
  using Timeouts = HttpTimeouts;

  static constexpr std::size_t kMaxHeadBytes = 64 * 1024;
  static constexpr std::size_t kDefaultMaxBodyBytes = 16 << 20;

  explicit HttpClient(boost::asio::io_context& io, Timeouts timeouts = {},
                      HostResolver::Lookup lookup = HostResolver::systemLookup);
  virtual ~HttpClient() = default;

  void setHeaders(std::shared_ptr<HttpHeaders> headers) { headers_ = std::move(headers); }
  void setHandler(std::shared_ptr<HttpResponseHandler> handler) { handler_ = std::move(handler); }
  void setAcceptCompressed(bool on) { acceptCompressed_ = on; }
  void setMaxBodyBytes(std::size_t bytes) { maxBodyBytes_ = bytes; }

  // Begins the request; everything else happens in the io_context's handlers.
  // The owner keeps the client while the request runs.
  void start(const std::string& url);
  // Ends a running request (the handler is not called).
  void close();

  const std::string& body() const { return body_; }
  const std::shared_ptr<HttpHeaders>& responseHeaders() const { return responseHeaders_; }
  // The request bytes of the last start (for tests and diagnostics).
  const std::string& requestText() const { return requestText_; }

 private:
  void succeed();
  void fail(const std::string& error);
  void onConnectFailed(TcpConnectHandlers::Step step, const boost::system::error_code& ec);
  void onConnected(boost::asio::ip::tcp::socket socket);
  void onStatusLine(const boost::system::error_code& ec);
  void onHeaders(const boost::system::error_code& ec);
  void readBody();
  // Moves what the response buffer holds into the body; false (the request
  // failed) when the body grows beyond its limit.
  bool takeBodyBytes();
  void failReading(const boost::system::error_code& ec);
  void armTimer(std::chrono::milliseconds after, std::string message);

  boost::asio::io_context& io_;
  Timeouts timeouts_;
  std::shared_ptr<TcpConnect> connect_;
  boost::asio::ip::tcp::socket socket_;
  boost::asio::steady_timer timer_;
  boost::asio::streambuf response_{kMaxHeadBytes};
  std::string body_;
  std::size_t maxBodyBytes_ = kDefaultMaxBodyBytes;
  HttpUrl url_;
  std::string urlText_;
  std::string requestText_;
  std::shared_ptr<HttpHeaders> headers_;
  std::shared_ptr<HttpHeaders> responseHeaders_ = std::make_shared<HttpHeaders>();
  std::shared_ptr<HttpResponseHandler> handler_;
  bool idle_ = true;
  bool acceptCompressed_ = false;
  unsigned attempt_ = 0;  // completions of an earlier request are ignored
};
