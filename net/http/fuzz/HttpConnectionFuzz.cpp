// Arbitrary bytes as everything one client sends on a connection, through the
// whole socket-free connection: heads, bodies, pipelining, partial requests,
// answers written from the body, deferred answers and streamed files. The first byte
// chooses how the stream is cut into receives and how much output the client
// reads in between (nothing, part of it, all). Whatever arrives, the output
// waiting never exceeds the bound plus one answer, no input is taken while
// the connection does not want it, and a reading client always gets to the
// end of the output.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "HttpConnection.h"
#include "HttpResponse.h"
#include "WholeFileAnswer.h"

namespace {

// "/big" with its head; every other answer here is smaller.
constexpr std::size_t kLargestAnswer = 64 * 1024 + 32 * 1024;

struct Site {
  Site() {
    const auto dir = std::filesystem::temp_directory_path() / "kx-fuzz-connection-root";
    std::filesystem::create_directories(dir / "sub");
    std::ofstream(dir / "file.txt", std::ios::binary) << std::string(100000, 'f');
    std::ofstream(dir / "sub" / "index.html", std::ios::binary) << "<p>index</p>";
    directory = dir.string();
    services.files = [this](const HttpRequest& r) {
      FileAnswer answer = wholeFileAnswer(directory + r.uri, r.method == "GET");
      if (r.method == "HEAD") answer.file.reset();
      return answer;
    };
    services.callback = [this](const std::shared_ptr<HttpRequest>& r) {
      if (r->uri == "/json") {
        sendJsonText(*r, "{\"length\":" + std::to_string(r->body.size()) + "}");
      } else if (r->uri == "/big") {
        sendText(*r, 200, std::string(64 * 1024, 'b'));
      } else if (r->uri == "/defer") {
        deferAnswer(*r);
        deferred.push_back(r);
      } else {
        return false;
      }
      return true;
    };
  }
  // Deferred answers arrive between receives, as from another thread.
  void answerDeferred() {
    for (const auto& r : deferred) {
      sendText(*r, 200, "later");
      finishDeferredAnswer(*r);
    }
    deferred.clear();
  }

  std::string directory;
  HttpConnection::Services services;
  std::vector<std::shared_ptr<HttpRequest>> deferred;
};

void checkBound(const HttpConnection& c) {
  if (c.output().size() > HttpConnection::kPauseOutputBytes + kLargestAnswer) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static Site site;
  if (size == 0) return 0;
  const uint8_t mode = data[0];
  const std::string stream(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::size_t piece = std::vector<std::size_t>{1, 7, 300, 2048}[mode & 3];
  const int reading = (mode >> 2) % 3;  // 0 never, 1 half of what waits, 2 all

  auto c = std::make_shared<HttpConnection>(site.services, "127.0.0.1", 1);
  std::size_t at = 0;
  while (at < stream.size() && !c->finished()) {
    if (!c->wantsInput()) {
      if (reading == 0) break;  // a client that never reads: the rest stays with it
    } else {
      const std::size_t n = std::min(piece, stream.size() - at);
      c->receive(std::string_view(stream).substr(at, n));
      at += n;
    }
    checkBound(*c);
    site.answerDeferred();
    c->pump();
    checkBound(*c);
    if (reading != 0) c->consumeOutput(reading == 1 ? (c->output().size() + 1) / 2 : c->output().size());
  }
  // The client reads to the end: everything waiting is delivered in a
  // bounded number of steps.
  for (int step = 0; step < 100000 && !c->output().empty(); ++step) {
    c->consumeOutput(c->output().size());
    site.answerDeferred();
    c->pump();
    checkBound(*c);
  }
  if (!c->output().empty()) std::abort();
  site.deferred.clear();
  return 0;
}
