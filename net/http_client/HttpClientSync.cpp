#include "HttpClientSync.h"

namespace {

// Forwards to the sync object without owning it (it owns the io_context the
// client lives on).
class Forwarder : public HttpResponseHandler {
 public:
  explicit Forwarder(HttpResponseHandler& target) : target_(target) {}
  void onResponse(HttpClient& client) override { target_.onResponse(client); }
  void onError(HttpClient& client, const std::string& error) override { target_.onError(client, error); }

 private:
  HttpResponseHandler& target_;
};

}  // namespace

bool HttpClientSync::request(const std::string& url, bool acceptCompressed) {
  if (cancelled_) {
    failCancelled();
    return false;
  }
  auto client = std::make_shared<HttpClient>(io_, timeouts_);
  client->setHeaders(std::make_shared<HttpHeaders>());
  client->setHandler(std::make_shared<Forwarder>(*this));
  client->setAcceptCompressed(acceptCompressed);
  client->setMaxBodyBytes(maxBodyBytes_);
  error_ = false;
  body_.clear();
  client->start(url);
  io_.run();
  io_.restart();
  if (cancelled_) {
    // run() came back because cancel stopped it: the request is abandoned.
    client->close();
    failCancelled();
  }
  return !error_;
}

void HttpClientSync::cancel() {
  cancelled_ = true;
  io_.stop();
}

void HttpClientSync::failCancelled() {
  lastError_ = "Cancelled";
  error_ = true;
  body_.clear();
  headers_.clear();
}

void HttpClientSync::onResponse(HttpClient& client) {
  body_ = client.body();
  headers_ = *client.responseHeaders();
  lastError_.clear();
}

void HttpClientSync::onError(HttpClient&, const std::string& error) {
  lastError_ = error;
  error_ = true;
  body_.clear();
  headers_.clear();
}
