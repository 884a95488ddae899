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
    lastError_ = "Cancelled";
    return false;
  }
  auto client = std::make_shared<HttpClient>(io_, timeouts_);
  client->setHeaders(std::make_shared<HttpHeaders>());
  client->setHandler(std::make_shared<Forwarder>(*this));
  client->setAcceptCompressed(acceptCompressed);
  error_ = false;
  body_.clear();
  client->start(url);
  io_.run();
  io_.restart();
  if (cancelled_) {
    lastError_ = "Cancelled";
    body_.clear();
    return false;
  }
  return !error_;
}

void HttpClientSync::cancel() {
  cancelled_ = true;
  io_.stop();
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
