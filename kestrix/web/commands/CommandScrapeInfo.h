#pragma once
// "getInfo": airport information by ICAO code from an outside JSON web
// service ("<base>/api/ap_info.json?icao=<code>"), kept in a ProxyCache.
//
// Sends its reply itself. A cached answer is sent at once; otherwise the
// service is asked on the lookup thread (AirportLookups) and the reply is
// sent from the web server's thread when the answer is there: that client's
// connection waits, the server goes on with the others. Answers larger than
// kMaxAnswerBytes (packed or unpacked) or nested deeper than JSON allows
// here count as invalid.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "AirportLookups.h"
#include "BaseJsonCommand.h"
#include "HttpClient.h"
#include "ProxyCache.h"

class CommandScrapeInfo : public BaseJsonCommand {
 public:
  static constexpr const char* kDefaultServiceUrl = "http://www.airport-data.com";
  // An airport record is a few hundred bytes.
  static constexpr std::size_t kMaxAnswerBytes = 1 << 20;

  explicit CommandScrapeInfo(std::string serviceUrl = kDefaultServiceUrl, ProxyCache::Clock clock = {},
                             HttpClient::Timeouts timeouts = {});
  ~CommandScrapeInfo() override;

  void execute(const std::shared_ptr<HttpRequest>& request, const JsonValue& requestDocument,
               JsonValue& reply) override;
  const char* name() const override { return "getInfo"; }
  bool answersItself() const override { return true; }

  // The query as it goes into the URL: unreserved characters as they are,
  // everything else percent-encoded.
  static std::string encodeQuery(const std::string& query);

 private:
  // The reply for the service's answer to `query` (nullopt: the request
  // failed, answered "OK" without data). A good answer is cached.
  std::string replyFor(const std::string& query, JsonValue reply,
                       const std::optional<std::string>& body, bool fromCache);

  std::string serviceUrl_;
  ProxyCache cache_;
  AirportLookups lookups_;  // last: its thread, which uses the members above, ends first
};
