/*
 * Answers only the exact path "/metrics", returning the registry's text with its length, or 405
 * for other methods.
 */
#include "MetricsRoute.h"

#include <string>

#include "HttpResponse.h"
#include "MetricsRegistry.h"
#include "MetricsText.h"

bool answerMetrics(const HttpRequest& request, const MetricsRegistry& registry) {
  if (request.uri != "/metrics") return false;
  // The 405 lists the two accepted methods in Allow and carries an empty body.
  if (request.method != "GET" && request.method != "HEAD") {
    sendStatus(request, 405);
    sendHeader(request, "Allow", "GET, HEAD");
    sendHeader(request, "Content-Length", "0");
    sendHeader(request, "Connection", connectionValue(request));
    sendBody(request, {});
    return true;
  }
  const std::string text = registry.scrapeText();
  sendStatus(request, 200);
  sendHeader(request, "Content-Type", kMetricsContentType);
  // The length is taken from the scraped text, so it matches the body byte for byte.
  sendHeader(request, "Content-Length", std::to_string(text.size()));
  sendHeader(request, "Connection", connectionValue(request));
  sendBody(request, text);
  return true;
}
