/*
 * execute checks api and query, answers at once from ProxyCache on a hit, and otherwise hands the
 * service URL to AirportLookups and defers the answer. The callback builds the reply with replyFor
 * on the lookup thread and passes only the sending to the server thread. replyFor unpacks fresh
 * answers, parses them and caches only those that parse.
 */
#include "CommandScrapeInfo.h"

#include <nlohmann/json.hpp>

#include <cctype>
#include <stdexcept>
#include <utility>

#include "Gzip.h"
#include "HttpResponse.h"
#include "Log.h"
#include "RequestData.h"

namespace {

// Digits and upper-case ASCII only, so lower-case letters make a four-character query invalid.
bool isCodeCharacter(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'); }

// A gzip stream is unpacked; a service that ignored the offer of compression
// and answered in plain text is taken as it is.
std::string decompressed(const std::string& body) {
  if (body.size() >= 2 && static_cast<unsigned char>(body[0]) == 0x1f && static_cast<unsigned char>(body[1]) == 0x8b) {
    return gunzip(body, CommandScrapeInfo::kMaxAnswerBytes);
  }
  return body;
}

}  // namespace

CommandScrapeInfo::CommandScrapeInfo(std::string serviceUrl, ProxyCache::Clock clock, HttpClient::Timeouts timeouts)
    : serviceUrl_(std::move(serviceUrl)), cache_(std::move(clock)), lookups_(timeouts, kMaxAnswerBytes) {}

CommandScrapeInfo::~CommandScrapeInfo() = default;

std::string CommandScrapeInfo::encodeQuery(const std::string& query) {
  static const char* kHex = "0123456789ABCDEF";
  std::string out;
  for (const char c : query) {
    const auto u = static_cast<unsigned char>(c);
    if (std::isalnum(u) != 0 || c == '-' || c == '_' || c == '.' || c == '~') {
      out.push_back(c);
    } else {
      // High nibble first: a space (0x20) gives %20, '/' gives %2F.
      out.push_back('%');
      out.push_back(kHex[u >> 4]);
      out.push_back(kHex[u & 15]);
    }
  }
  return out;
}

std::string CommandScrapeInfo::replyFor(const std::string& query, JsonValue reply,
                                        const std::optional<std::string>& body, bool fromCache) {
  // Without a body, the reply passed in is written as it is, with no "data".
  if (!body) return jsonText(reply);
  try {
    // Cached texts were stored already unpacked, so only fresh bodies go through decompressed.
    const std::string text = fromCache ? *body : decompressed(*body);
    if (text.size() > kMaxAnswerBytes) throw std::length_error("answer too large");
    // Deep nesting is refused unread (parseJson).
    JsonValue data = parseJson(text);
    // Only an answer that parses is kept: a broken one is asked for again.
    if (!fromCache) cache_.store(query, text);
    reply["data"] = std::move(data);
  } catch (const std::exception&) {
    reply["message"] = "Invalid api reponse";
    reply["status"] = "ERROR";
  }
  return jsonText(reply);
}

void CommandScrapeInfo::execute(const std::shared_ptr<HttpRequest>& request, const JsonValue& requestDocument,
                                JsonValue& reply) {
  std::string api;
  std::string query;
  try {
    const RequestData data(requestDocument);
    api = data.text("api");
    query = data.text("query");
  } catch (const std::exception& e) {
    writeLog(DEBUG, e.what());
    reply["status"] = "ERROR";
    reply["message"] = e.what();
    return sendJson(*request, reply);
  }
  if (api != "airport") {
    reply["message"] = "Incorrect request type";
    reply["status"] = "ERROR";
    return sendJson(*request, reply);
  }
  // Only four-character queries are checked; other lengths go to the service percent-encoded.
  if (query.size() == 4) {
    for (const char c : query) {
      if (!isCodeCharacter(c)) {
        reply["message"] = "Incorrect query";
        reply["status"] = "ERROR";
        return sendJson(*request, reply);
      }
    }
  }
  const std::string cached = cache_.lookup(query);
  // An empty stored text counts as a miss and is asked for again.
  if (!cached.empty()) return sendJsonText(*request, replyFor(query, reply, cached, true));

  const std::string url = serviceUrl_ + "/api/ap_info.json?icao=" + encodeQuery(query);
  // request, query and reply are copied into the callback so they outlive execute; this stays
  // valid because lookups_, destroyed first, joins its thread.
  const bool queued = lookups_.submit(url, [this, request, query, reply](std::optional<std::string> body) {
    // On the lookup thread: everything but the writing, which belongs to the
    // server's thread.
    std::string json = replyFor(query, reply, body, false);
    runOnServerThread(*request, [request, json = std::move(json)] {
      sendJsonText(*request, json);
      finishDeferredAnswer(*request);
    });
  });
  // Too many lookups waiting already: answered like a failed request.
  if (!queued) return sendJson(*request, reply);
  // The callback's finishDeferredAnswer ends this waiting state after the reply is sent.
  deferAnswer(*request);
}
