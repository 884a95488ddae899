#pragma once
// "getInfo": airport information by ICAO code from an outside JSON web
// service ("<base>/api/ap_info.json?icao=<code>"), kept in a ProxyCache.
// Sends its reply itself. Blocks the web server's thread while the service
// answers (bounded by the HTTP client's time limits).

#include <memory>
#include <string>

#include "BaseJsonCommand.h"
#include "ProxyCache.h"

class HttpClientSync;

class CommandScrapeInfo : public BaseJsonCommand {
 public:
  static constexpr const char* kDefaultServiceUrl = "http://www.airport-data.com";

  explicit CommandScrapeInfo(std::string serviceUrl = kDefaultServiceUrl, ProxyCache::Clock clock = {});
  ~CommandScrapeInfo() override;

  void execute(const std::shared_ptr<HttpRequest>& request, const boost::property_tree::ptree& requestTree,
               boost::property_tree::ptree& reply) override;
  const char* name() const override { return "getInfo"; }
  bool answersItself() const override { return true; }

  // The query as it goes into the URL: unreserved characters as they are,
  // everything else percent-encoded.
  static std::string encodeQuery(const std::string& query);

 private:
  // The service's JSON text for the code (cached or fetched); empty when the
  // request failed.
  std::string fetch(const std::string& query);

  std::string serviceUrl_;
  std::shared_ptr<HttpClientSync> client_;
  ProxyCache cache_;
};
