#pragma once
// One blocking GET at a time on an io_context of its own: the caller's thread
// runs the request to its end. Not for two threads at once, except cancel.

#include <boost/asio/io_context.hpp>

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>

#include "HttpClient.h"

class HttpClientSync : public HttpResponseHandler, public std::enable_shared_from_this<HttpClientSync> {
 public:
  explicit HttpClientSync(HttpClient::Timeouts timeouts = {},
                          std::size_t maxBodyBytes = HttpClient::kDefaultMaxBodyBytes)
      : timeouts_(timeouts), maxBodyBytes_(maxBodyBytes) {}

  // True when the server answered 200 and the body was read to its end.
  bool request(const std::string& url, bool acceptCompressed);
  // From any thread: ends a running request at once and refuses later ones;
  // they fail with "Cancelled". For shutting down a thread that may be
  // waiting on a slow server.
  void cancel();
  const std::string& body() const { return body_; }
  const std::string& lastError() const { return lastError_; }
  const HttpHeaders& responseHeaders() const { return headers_; }

  void onResponse(HttpClient& client) override;
  void onError(HttpClient& client, const std::string& error) override;

 private:
  void failCancelled();

  HttpClient::Timeouts timeouts_;
  std::size_t maxBodyBytes_;
  std::atomic<bool> cancelled_{false};
  boost::asio::io_context io_;
  std::string body_;
  std::string lastError_;
  HttpHeaders headers_;
  bool error_ = false;
};
