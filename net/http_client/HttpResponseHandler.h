#pragma once
// Receives the outcome of one HttpClient request.

#include <string>

class HttpClient;

class HttpResponseHandler {
 public:
  virtual ~HttpResponseHandler() = default;
  // The request succeeded: the body and response headers can be read.
  virtual void onResponse(HttpClient& client) = 0;
  // The request failed; `error` says why.
  virtual void onError(HttpClient& client, const std::string& error) = 0;
};
