#include "HttpConnection.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <stdexcept>
#include <utility>

#include "HttpResponse.h"
#include "HttpText.h"

HttpConnection::HttpConnection(const Services& services, std::string remoteIp, uint16_t remotePort)
    : services_(services), remoteIp_(std::move(remoteIp)), remotePort_(remotePort) {}

void HttpConnection::receive(std::string_view bytes) {
  if (closeNow_ || closeWhenSent_) return;  // nothing more is read from a closing connection
  input_.append(bytes);
  processInput();
}

void HttpConnection::pump() {
  if (finished()) return;
  if (file_.valid()) streamFile();
  if (!busy() && !input_.empty()) processInput();
}

bool HttpConnection::wantsInput() const { return !busy() && !paused(); }

void HttpConnection::consumeOutput(std::size_t count) {
  output_.consume(count);
  // After a flood the storage goes back instead of staying at its peak.
  output_.releaseIfLarger(kPauseOutputBytes);
}

void HttpConnection::processInput() {
  while (!busy() && !paused()) {
    if (!haveHead_ && !takeHead()) return;
    if (input_.size() < contentLength_) return;
    handOver();
  }
}

// Finds, parses and checks the next head; false when there is none yet or
// the connection ends with an error answer.
bool HttpConnection::takeHead() {
  const HeadScan scan = scanRequestHead(input_);
  if (scan.state == HeadScan::State::kInvalid) {
    sendError(400);
    return false;
  }
  if (scan.state == HeadScan::State::kTooLarge) {
    sendError(431);
    return false;
  }
  if (scan.state == HeadScan::State::kNeedMore) return false;
  HeadParse parsed = parseRequestHead(std::string_view(input_).substr(0, scan.length));
  input_.erase(0, scan.length);
  head_ = std::move(parsed.head);
  if (parsed.error != HeadParse::Error::kNone) {
    sendError(headErrorStatus(parsed.error));
    return false;
  }
  contentLength_ = 0;
  if (const std::string* length = findHeader(head_.headers, "Content-Length")) {
    // A length that is not a plain decimal number, or one too large to hold,
    // ends the connection instead of buffering without limit.
    const auto [end, ec] = std::from_chars(length->data(), length->data() + length->size(), contentLength_);
    if (ec != std::errc() || end != length->data() + length->size()) {
      sendError(400);
      return false;
    }
    if (contentLength_ > kMaxBodyBytes) {
      sendError(413);
      return false;
    }
  }
  // Only a head that passed every check is invited to send its body.
  if (const std::string* expect = findHeader(head_.headers, "Expect")) {
    if (equalsIgnoreCase(*expect, "100-continue") && !append("HTTP/1.1 100 Continue\r\n\r\n")) return false;
  }
  haveHead_ = true;
  return true;
}

void HttpConnection::handOver() {
  auto request = std::make_shared<HttpRequest>();
  request->method = head_.method;
  request->uri = head_.path;
  request->httpVersion = head_.httpVersion;
  request->queryString = head_.queryString;
  request->headers = head_.headers;
  request->remoteIp = remoteIp_;
  request->remotePort = remotePort_;
  request->body = input_.substr(0, contentLength_);
  input_.erase(0, contentLength_);
  request->connection = weak_from_this();
  request->serial = serial_;
  request->serverTasks = services_.tasks;
  haveHead_ = false;
  // A large body's storage is not kept for the small requests that follow.
  if (input_.capacity() > 4 * kMaxHeadBytes) input_.shrink_to_fit();

  bool handled = false;
  try {
    handled = services_.callback && services_.callback(request);
  } catch (const std::exception&) {
    // A failing handler must not take the server down; its connection ends.
    // Half an answer cannot be completed, so it only ends then.
    if (statusCode_ == 0) {
      sendError(500);
    } else {
      closeWhenSent_ = true;
    }
    return;
  }
  if (closeNow_ || closeWhenSent_) return;
  if (deferred_) return;
  if (handled) {
    closeOut(keepAliveRequested(head_.httpVersion, findHeader(head_.headers, "Connection")));
    return;
  }
  serveFile(*request);
}

void HttpConnection::serveFile(const HttpRequest& request) {
  if (!services_.files) return sendError(404);
  FileAnswer answer = services_.files(request);
  if (answer.errorCode != 0) return sendError(answer.errorCode);
  if (!append(answer.head)) return;
  statusCode_ = 200;
  headerBlockEnded_ = true;
  if (!answer.file.valid()) return closeOut(answer.keepAlive);
  file_ = std::move(answer.file);
  fileOffset_ = answer.offset;
  fileRemaining_ = answer.length;
  fileKeepAlive_ = answer.keepAlive;
  streamFile();
}

void HttpConnection::streamFile() {
  // The next piece goes in only once the client has taken most of the last
  // ones, so a client that does not read cannot make the buffer grow.
  if (output_.size() >= 4 * kFileChunk) return;
  char buffer[kFileChunk];
  const std::size_t want = fileRemaining_ < kFileChunk ? static_cast<std::size_t>(fileRemaining_) : kFileChunk;
  ssize_t got;
  do {
    got = ::pread(file_.get(), buffer, want, static_cast<off_t>(fileOffset_));
  } while (got < 0 && errno == EINTR);
  if (got > 0) {
    if (!append(std::string_view(buffer, static_cast<std::size_t>(got)))) return;
    fileOffset_ += static_cast<uint64_t>(got);
    fileRemaining_ -= static_cast<uint64_t>(got);
    if (fileRemaining_ != 0) return;
  }
  if (fileRemaining_ != 0) {
    // The file shrank (or failed) while it was sent: the announced length
    // cannot be kept, so the connection ends after what was sent.
    closeWhenSent_ = true;
    file_.reset();
    return;
  }
  closeOut(fileKeepAlive_);
}

void HttpConnection::closeOut(bool keepAlive) {
  statusCode_ = 0;
  headerBlockEnded_ = false;
  deferred_ = false;
  haveHead_ = false;
  contentLength_ = 0;
  file_.reset();
  fileRemaining_ = 0;
  ++serial_;
  if (!keepAlive) closeWhenSent_ = true;  // processInput goes on with what is buffered otherwise
}

void HttpConnection::sendError(int code) {
  const std::string reason = reasonPhrase(code);
  const std::string body = (code >= 300 && code < 400) ? "" : std::to_string(code) + " " + reason + "\n";
  if (append("HTTP/1.1 " + std::to_string(code) + " " + reason + "\r\nContent-Length: " +
             std::to_string(body.size()) + "\r\nContent-Type: text/plain\r\n\r\n" + body)) {
    closeOut(false);
  }
}

bool HttpConnection::append(std::string_view bytes) {
  if (closeNow_ || closeWhenSent_) return false;
  try {
    if (output_.size() + bytes.size() > kMaxOutputBytes) throw std::length_error("output bound");
    output_.append(bytes);
    return true;
  } catch (const std::exception&) {
    // Bytes cannot be left out of the middle of an answer: what is queued is
    // still sent, then the connection ends.
    closeWhenSent_ = true;
    file_.reset();
    return false;
  }
}

void HttpConnection::writeStatus(int code) {
  if (statusCode_ != 0) return;
  statusCode_ = code;
  append("HTTP/1.1 " + std::to_string(code) + " " + reasonPhrase(code) + "\r\n");
}

void HttpConnection::writeHeader(std::string_view name, std::string_view value) {
  writeStatus(200);
  if (headerBlockEnded_) return;  // a header after the body would corrupt the answer
  std::string line;
  line.reserve(name.size() + value.size() + 4);
  line.append(name).append(": ").append(value).append("\r\n");
  append(line);
}

void HttpConnection::writeBody(std::string_view bytes) {
  writeStatus(200);
  if (!headerBlockEnded_) {
    if (!append("\r\n")) return;
    headerBlockEnded_ = true;
  }
  append(bytes);
}

void HttpConnection::finishDeferredAnswer() {
  if (!deferred_ || closeNow_) return;
  deferred_ = false;
  if (statusCode_ == 0) return sendError(500);  // nothing was answered: the client must not wait for ever
  closeOut(keepAliveRequested(head_.httpVersion, findHeader(head_.headers, "Connection")));
  processInput();
}
