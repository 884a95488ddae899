/*
 * Builds the complete HTTP/1.1 response to a parsed request head. A bad head gets the parser's
 * status; otherwise method and path choose 405, 404 or 200 with the scrape. Every response carries
 * Content-Length and Connection: close.
 */
#include "MetricsHttpAnswer.h"

#include "MetricsText.h"

namespace {

const char* reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 431: return "Request Header Fields Too Large";
    case 505: return "HTTP Version Not Supported";
    default: return "Error";
  }
}

// Content-Length is the body's size even when withBody is false, so a HEAD answer states the
// length a GET would get: HEAD of /other reads Content-Length: 10 with no body.
std::string answer(int status, const char* contentType, const std::string& body, bool withBody,
                   const char* extraHeader = nullptr) {
  std::string out = "HTTP/1.1 " + std::to_string(status) + " " + reason(status) + "\r\n";
  out += "Content-Type: ";
  out += contentType;
  out += "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
  if (extraHeader != nullptr) {
    out += extraHeader;
    out += "\r\n";
  }
  out += "Connection: close\r\n\r\n";
  if (withBody) out += body;
  return out;
}

}  // namespace

std::string metricsHttpAnswer(const MetricsRequestParser& request, const MetricsScrape& scrape) {
  if (request.result() != MetricsRequestParser::Result::Good) {
    // A Bad parser whose status is still 0 gets 400.
    const int status = request.errorStatus() != 0 ? request.errorStatus() : 400;
    return answer(status, "text/plain", std::string(reason(status)) + "\n", true);
  }
  const bool head = request.method() == "HEAD";
  if (request.method() != "GET" && !head) {
    return answer(405, "text/plain", "Method Not Allowed\n", true, "Allow: GET, HEAD");
  }
  if (request.path() != "/metrics") return answer(404, "text/plain", "Not Found\n", !head);
  // An empty scrape function gives an empty body with Content-Length 0.
  return answer(200, kMetricsContentType, scrape ? scrape() : std::string(), !head);
}
