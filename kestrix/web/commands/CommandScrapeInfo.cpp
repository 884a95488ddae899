#include "CommandScrapeInfo.h"

#include <boost/property_tree/json_parser.hpp>

#include <cctype>
#include <sstream>
#include <utility>

#include "EmbeddedPack.h"
#include "HttpClientSync.h"
#include "HttpResponse.h"
#include "Log.h"

namespace {

bool isCodeCharacter(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'); }

// A gzip stream is unpacked; a service that ignored the offer of compression
// and answered in plain text is taken as it is.
std::string decompressed(const std::string& body) {
  if (body.size() >= 2 && static_cast<unsigned char>(body[0]) == 0x1f && static_cast<unsigned char>(body[1]) == 0x8b) {
    return kx_embedded::gunzip(body);
  }
  return body;
}

}  // namespace

CommandScrapeInfo::CommandScrapeInfo(std::string serviceUrl, ProxyCache::Clock clock)
    : serviceUrl_(std::move(serviceUrl)), client_(std::make_shared<HttpClientSync>()), cache_(std::move(clock)) {}

CommandScrapeInfo::~CommandScrapeInfo() = default;

std::string CommandScrapeInfo::encodeQuery(const std::string& query) {
  static const char* kHex = "0123456789ABCDEF";
  std::string out;
  for (const char c : query) {
    const auto u = static_cast<unsigned char>(c);
    if (std::isalnum(u) != 0 || c == '-' || c == '_' || c == '.' || c == '~') {
      out.push_back(c);
    } else {
      out.push_back('%');
      out.push_back(kHex[u >> 4]);
      out.push_back(kHex[u & 15]);
    }
  }
  return out;
}

std::string CommandScrapeInfo::fetch(const std::string& query) {
  std::string text = cache_.lookup(query);
  if (!text.empty()) return text;
  const std::string url = serviceUrl_ + "/api/ap_info.json?icao=" + encodeQuery(query);
  if (!client_->request(url, true)) return {};
  return decompressed(client_->body());
}

void CommandScrapeInfo::execute(const std::shared_ptr<HttpRequest>& request,
                                const boost::property_tree::ptree& requestTree, boost::property_tree::ptree& reply) {
  std::string api;
  std::string query;
  try {
    api = requestTree.get<std::string>("data.api");
    query = requestTree.get<std::string>("data.query");
  } catch (const std::exception& e) {
    writeLog(DEBUG, e.what());
    reply.put("status", "ERROR");
    reply.put("message", e.what());
    return sendJson(*request, reply);
  }
  if (api != "airport") {
    reply.put("message", "Incorrect request type");
    reply.put("status", "ERROR");
    return sendJson(*request, reply);
  }
  if (query.size() == 4) {
    for (const char c : query) {
      if (!isCodeCharacter(c)) {
        reply.put("message", "Incorrect query");
        reply.put("status", "ERROR");
        return sendJson(*request, reply);
      }
    }
  }
  try {
    const std::string text = fetch(query);
    if (text.empty()) return sendJson(*request, reply);
    std::istringstream in(text);
    boost::property_tree::ptree data;
    boost::property_tree::read_json(in, data);
    // Only an answer that parses is kept: a broken one is asked for again.
    cache_.store(query, text);
    reply.put_child("data", data);
  } catch (const std::exception&) {
    reply.put("message", "Invalid api reponse");
    reply.put("status", "ERROR");
  }
  sendJson(*request, reply);
}
