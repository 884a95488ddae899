/*
 * Runs a WebServer on a free port and drives it over a kept-alive HTTP connection through
 * HttpTestClient. JSON bodies posted to /json are dispatched by their "req" name to registered
 * commands. Every failure comes back as one ERROR object, and the connection must stay usable
 * after each reply. The tests also cover unrouted paths, a bind on a busy port, stop called
 * repeatedly, HEAD on /json, and the metrics page served from a MetricsRegistry.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>

#include "HttpResponse.h"
#include "HttpTestClient.h"
#include "MetricsRegistry.h"
#include "RequestData.h"
#include "WebServer.h"

namespace {

class EchoCommand : public BaseJsonCommand {
 public:
  explicit EchoCommand(std::string tag = "first") : tag_(std::move(tag)) {}
  void execute(const std::shared_ptr<HttpRequest>&, const JsonValue& request, JsonValue& reply) override {
    reply["tag"] = tag_;
    // Judging from the cases below, numeric strings such as "12" are accepted. "12x", 1.5,
    // 2147483648 and null are rejected as bad values.
    reply["count"] = RequestData(request).integer("count");  // throws when missing or not a number
  }
  const char* name() const override { return "echo"; }

 private:
  std::string tag_;
};

class SelfAnsweringCommand : public BaseJsonCommand {
 public:
  void execute(const std::shared_ptr<HttpRequest>& request, const JsonValue&, JsonValue& reply) override {
    reply["answered"] = "itself";
    // Sends its own reply. `answersItself` keeps the server from sending a second one, which would
    // misalign the kept-alive stream.
    sendJson(*request, reply);
  }
  const char* name() const override { return "self"; }
  bool answersItself() const override { return true; }
};

class Web : public ::testing::Test {
 protected:
  void SetUp() override {
    server.registerCommand(std::make_shared<EchoCommand>());
    server.registerCommand(std::make_shared<EchoCommand>("second"));  // same name: dropped
    server.registerCommand(std::make_shared<SelfAnsweringCommand>());
    // Port 0 lets the system pick a free port, and `port()` reports the one that was bound.
    server.start(0);
    connection = std::make_unique<HttpTestClient>(server.port());
  }

  // POSTs the body to /json on a kept-alive connection; the parsed reply.
  JsonValue post(const std::string& body) {
    client().send("POST /json HTTP/1.1\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    const auto r = client().read();
    if (!r) throw std::runtime_error("no answer");
    EXPECT_EQ(r->code, 200);
    EXPECT_EQ(*r->header("Content-Type"), "application/json");
    // With no Connection header, HTTP/1.1 keeps the connection open, and the fixture relies on
    // this for every later post.
    EXPECT_EQ(r->header("Connection"), nullptr);
    return JsonValue::parse(r->body);
  }

  WebServer server;
  std::unique_ptr<HttpTestClient> connection;
  HttpTestClient& client() { return *connection; }
};

}  // namespace

TEST_F(Web, JsonRequestsAreDispatchedByName) {
  const JsonValue ok = post(R"({"req": "echo", "data": {"count": "12"}})");
  // Tag "first" shows that the first command registered under a name is the one kept.
  EXPECT_EQ(ok, JsonValue::parse(R"({"status": "OK", "tag": "first", "count": 12})"));
  EXPECT_EQ(post(R"({"req": "echo", "data": {"count": -7}})")["count"], -7);

  const JsonValue self = post(R"({"req": "self"})");
  EXPECT_EQ(self["answered"], "itself");
  // The reply handed to the command already carries status OK, so a self-answering command needs
  // to add only its own fields.
  EXPECT_EQ(self["status"], "OK");
}

TEST_F(Web, EveryJsonFailureIsOneErrorReply) {
  const std::pair<std::string, std::string> cases[] = {
      {"not json", "Can't parse json"},
      {"", "Can't parse json"},
      {R"({"data": {}})", "Can't get request name"},
      {R"({"req": {"name": "echo"}})", "Can't get request name"},
      {R"({"req": "Echo"})", "Unknown request name"},
      {R"({"req": "echo"})", "No such node (data.count)"},
      {R"({"req": 7})", "Can't get request name"},
      {R"({"req": "echo", "data": {"count": "many"}})", "Bad value (data.count)"},
      {R"({"req": "echo", "data": {"count": "12x"}})", "Bad value (data.count)"},
      {R"({"req": "echo", "data": {"count": 1.5}})", "Bad value (data.count)"},
      {R"({"req": "echo", "data": {"count": 2147483648}})", "Bad value (data.count)"},
      {R"({"req": "echo", "data": {"count": null}})", "Bad value (data.count)"},
      {R"({"req": "echo", "data": [1]})", "No such node (data.count)"},
      {"{\"req\": \"echo\", \"data\": {\"count\": \"\xff\"}}", "Can't parse json"},  // not UTF-8
      // The reader would take a stack frame per level: 64 levels are read,
      // deeper texts refused unread, whatever their size.
      {std::string(64, '[') + std::string(64, ']'), "Can't get request name"},
      {std::string(65, '[') + std::string(65, ']'), "Can't parse json"},
      {R"({"req": "echo", "data": )" + std::string(64, '[') + std::string(64, ']') + "}", "Can't parse json"},
      {std::string(100000, '['), "Can't parse json"},
      {std::string(100000, '{'), "Can't parse json"},
  };
  for (const auto& [body, message] : cases) {
    const JsonValue reply = post(body);
    EXPECT_EQ(reply, (JsonValue{{"status", "ERROR"}, {"message", message}})) << body;
  }
  // Nothing else was written on the connection after the replies.
  const JsonValue after = post(R"({"req": "echo", "data": {"count": 1}})");
  EXPECT_EQ(after["status"], "OK");
}

TEST_F(Web, UnroutedPathsEndInTheDocumentRootNotFound) {
  client().send("GET /img/pics/N123.jpg HTTP/1.1\r\n\r\n");
  const auto r = client().read();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->statusLine, "HTTP/1.1 404 Not Found");
  // This body comes from the document-root handler, not from the image or JSON routes.
  EXPECT_EQ(r->body, "404 Not Found\n");
}

TEST_F(Web, ABusyPortIsReportedAndStopIsIdempotent) {
  WebServer second;
  try {
    // Binding the port already held by `server` must throw the bind error before serving anything.
    second.start(server.port());
    FAIL() << "bound a busy port";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "http error: Cannot bind to port");
  }
  // `stop` on a server that failed to start, and a second `stop` on a stopped one, must both
  // return without error.
  second.stop();
  server.stop();
  server.stop();
}

// HEAD ends at the headers: Content-Length tells what GET would give, and the
// next answer on the kept-alive connection is read from its first byte.
TEST_F(Web, HeadOnJsonEndsAtTheHeaders) {
  const std::string body = R"({"req": "echo", "data": {"count": 3}})";
  client().send("HEAD /json HTTP/1.1\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
  const auto head = client().read(true);
  ASSERT_TRUE(head);
  EXPECT_EQ(head->code, 200);
  EXPECT_EQ(*head->header("Content-Type"), "application/json");
  const std::size_t length = std::stoul(*head->header("Content-Length"));
  const JsonValue reply = post(body);  // fails if a body had followed the HEAD answer
  // Content-Length on HEAD matches the serialised length of the reply GET would give for the same
  // body.
  EXPECT_EQ(length, jsonText(reply).size());
  EXPECT_EQ(reply["count"], 3);
}

// /metrics answers from the registry at each request, on a kept-alive
// connection; only GET and HEAD; without a registry the path is not routed.
TEST(WebMetrics, ServesTheRegistryAtMetrics) {
  MetricsRegistry registry;
  MetricCounter& messages = registry.counterFamily("kx_messages_total", "Messages.").counter();
  messages.increment(3);
  WebServer server;
  server.setMetrics(&registry);
  server.start(0);
  HttpTestClient client(server.port());
  client.send("GET /metrics HTTP/1.1\r\n\r\n");
  auto first = client.read();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->code, 200);
  // This is the text exposition format, version 0.0.4.
  EXPECT_EQ(*first->header("Content-Type"), "text/plain; version=0.0.4; charset=utf-8");
  EXPECT_EQ(first->body, "# HELP kx_messages_total Messages.\n# TYPE kx_messages_total counter\nkx_messages_total 3\n");
  messages.increment();
  client.send("GET /metrics HTTP/1.1\r\n\r\n");
  auto second = client.read();
  ASSERT_TRUE(second);
  // The counter's new value appears, so the page is rendered from the registry on each request
  // rather than cached.
  EXPECT_NE(second->body.find("kx_messages_total 4\n"), std::string::npos) << second->body;
  client.send("POST /metrics HTTP/1.1\r\nContent-Length: 0\r\n\r\n");
  auto post = client.read();
  ASSERT_TRUE(post);
  EXPECT_EQ(post->code, 405);
  EXPECT_EQ(*post->header("Allow"), "GET, HEAD");

  // A server that was never given a registry answers /metrics with 404.
  WebServer without;
  without.start(0);
  HttpTestClient other(without.port());
  other.send("GET /metrics HTTP/1.1\r\n\r\n");
  auto notRouted = other.read();
  ASSERT_TRUE(notRouted);
  EXPECT_EQ(notRouted->code, 404);
}
