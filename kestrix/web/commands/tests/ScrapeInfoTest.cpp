#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <memory>
#include <string>

#include "CommandScrapeInfo.h"
#include "Gzip.h"
#include "FakeHttpServer.h"
#include "CommandGetFreq.h"
#include "HttpTaskQueue.h"
#include "HttpTestClient.h"
#include "RequestExchange.h"
#include "WaitUntil.h"
#include "WebServer.h"

namespace {

constexpr const char* kAirport =
    R"({"icao":"EGLL","iata":"LHR","name":"London Heathrow Airport","location":"London","country":"United Kingdom"})";

// Runs the command as the dispatcher does; when the command answers later,
// runs the tasks it hands to the server's thread until the reply is there.
// The reply it sent.
JsonValue ask(CommandScrapeInfo& command, const std::string& data) {
  RequestExchange exchange("POST", "/json");
  std::atomic<bool> woken{false};
  auto tasks = std::make_shared<HttpTaskQueue>([&woken] { woken = true; });
  exchange.request.serverTasks = tasks;
  auto request = std::make_shared<HttpRequest>(exchange.request);
  command.runCommand(parseJson(R"({"req":"getInfo","data":)" + data + "}"), request);
  while (exchange.output().empty()) {
    if (!waitUntil([&woken] { return woken.load(); })) {
      ADD_FAILURE() << "no reply to " << data;
      return {};
    }
    woken = false;
    tasks->runPending();
  }
  EXPECT_EQ(exchange.output().find("HTTP/1.1 200", 1), std::string::npos) << "answered twice";
  // Not parseJson: an answer of the service 64 levels deep lies one level
  // deeper in the reply.
  return JsonValue::parse(exchange.body());
}

class ScrapeInfo : public ::testing::Test {
 protected:
  JsonValue ask(const std::string& data) { return ::ask(command, data); }

  FakeHttpServer service;
  std::atomic<uint32_t> now{1700000000};
  CommandScrapeInfo command{service.base(), [this] { return now.load(); }};
};

}  // namespace

TEST_F(ScrapeInfo, LooksUpACodeOnceAndAnswersFromTheCacheAfterwards) {
  service.setAnswer(gzip(kAirport), "Content-Type: application/json\r\nContent-Encoding: gzip\r\n");
  const JsonValue first = ask(R"({"api":"airport","query":"EGLL"})");
  EXPECT_EQ(first, (JsonValue{{"status", "OK"}, {"data", parseJson(kAirport)}}));
  EXPECT_NE(service.lastRequest().find("GET /api/ap_info.json?icao=EGLL HTTP/1."), std::string::npos)
      << service.lastRequest();
  EXPECT_EQ(service.requests(), 1);

  now += 6 * 3600 - 1;
  EXPECT_EQ(ask(R"({"api":"airport","query":"EGLL"})")["data"]["icao"], "EGLL");
  EXPECT_EQ(service.requests(), 1);
  now += 6 * 3600;  // unread for six hours: asked again
  EXPECT_EQ(ask(R"({"api":"airport","query":"EGLL"})")["data"]["icao"], "EGLL");
  EXPECT_EQ(service.requests(), 2);
}

TEST_F(ScrapeInfo, RefusesBadRequestsWithoutAskingTheService) {
  const struct {
    const char* data;
    const char* message;
  } cases[] = {
      {R"({"api":"airline","query":"EGLL"})", "Incorrect request type"},
      {R"({"api":"airport","query":"egll"})", "Incorrect query"},
      {R"({"api":"airport","query":"EG-L"})", "Incorrect query"},
      {R"({"api":"airport"})", "No such node (data.query)"},
      {R"({"api":"airport","query":["EGLL"]})", "Bad value (data.query)"},
      {R"({})", "No such node (data.api)"},
  };
  for (const auto& c : cases) {
    const JsonValue reply = ask(c.data);
    EXPECT_EQ(reply, (JsonValue{{"status", "ERROR"}, {"message", c.message}})) << c.data;
  }
  EXPECT_EQ(service.requests(), 0);
}

TEST_F(ScrapeInfo, PlainBrokenAndMissingAnswers) {
  service.setAnswer(kAirport);  // not compressed after all
  EXPECT_EQ(ask(R"({"api":"airport","query":"EGLL"})")["data"]["country"], "United Kingdom");

  service.setAnswer("<html>busy</html>");
  const JsonValue broken = ask(R"({"api":"airport","query":"LFPG"})");
  EXPECT_EQ(broken, (JsonValue{{"status", "ERROR"}, {"message", "Invalid api reponse"}}));
  service.setAnswer(kAirport);
  EXPECT_EQ(ask(R"({"api":"airport","query":"LFPG"})")["status"], "OK");  // not cached broken

  // The service's own types come through: numbers stay numbers.
  service.setAnswer(R"({"icao":"KJFK","elevation":13,"lat":40.64})");
  EXPECT_EQ(jsonText(ask(R"({"api":"airport","query":"KJFK"})")),
            R"({"status":"OK","data":{"icao":"KJFK","elevation":13,"lat":40.64}})");

  // Other lengths are not checked but go into the URL encoded.
  ask(R"({"api":"airport","query":"A B&c=1"})");
  EXPECT_NE(service.lastRequest().find("icao=A%20B%26c%3D1 HTTP"), std::string::npos) << service.lastRequest();

  CommandScrapeInfo offline("http://127.0.0.1:1");
  EXPECT_EQ(::ask(offline, R"({"api":"airport","query":"KJFK"})"), (JsonValue{{"status", "OK"}}));
}

TEST_F(ScrapeInfo, AnswersTooDeepOrTooLargeAreInvalidAndNotCached) {
  const auto nested = [](std::size_t depth) {
    std::string text;
    for (std::size_t i = 1; i < depth; ++i) text += R"({"a":)";
    text += R"({"name":"deep"})";
    return text + std::string(depth - 1, '}');
  };
  const struct {
    std::string answer;
    std::string status;
  } cases[] = {
      {nested(64), "OK"},
      {nested(65), "ERROR"},
      {std::string(100000, '['), "ERROR"},
      {gzip(std::string(100000, '[')), "ERROR"},
      // Unpacks to more than an airport record could ever be.
      {gzip("{\"name\":\"" + std::string(CommandScrapeInfo::kMaxAnswerBytes, 'x') + "\"}"), "ERROR"},
  };
  int asked = 0;
  for (const auto& c : cases) {
    service.setAnswer(c.answer);
    const JsonValue reply = ask(R"({"api":"airport","query":"EGLL"})");
    EXPECT_EQ(service.requests(), ++asked);  // a refused answer is not cached
    EXPECT_EQ(reply["status"], c.status) << c.answer.substr(0, 40);
    if (c.status == "ERROR") {
      EXPECT_EQ(reply["message"], "Invalid api reponse");
    } else {
      service.setAnswer(kAirport);
      now += 6 * 3600;  // let the cached deep answer expire
    }
  }
}

// The airport service takes the connection and never answers. The asking
// page waits for its reply; another client is served meanwhile, and the
// server still stops at once.
TEST(ScrapeInfoInServer, AServiceThatNeverAnswersHoldsOnlyTheAskingConnection) {
  boost::asio::io_context io;
  const boost::asio::ip::tcp::acceptor silent(io, {boost::asio::ip::address_v4::loopback(), 0});  // never accepts
  HttpClient::Timeouts patient;
  patient.io = std::chrono::hours(1);
  WebServer server;
  server.registerCommand(std::make_shared<CommandScrapeInfo>(
      "http://127.0.0.1:" + std::to_string(silent.local_endpoint().port()), ProxyCache::Clock{}, patient));
  server.registerCommand(std::make_shared<CommandGetFreq>(std::vector<int32_t>{131550000}));
  server.start(0);

  const auto post = [](HttpTestClient& client, const std::string& body) {
    client.send("POST /json HTTP/1.1\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
  };
  HttpTestClient asking(server.port());
  post(asking, R"({"req":"getInfo","data":{"api":"airport","query":"EGLL"}})");
  post(asking, R"({"req":"getFreq"})");  // behind the lookup on the same connection
  HttpTestClient other(server.port());
  for (int i = 0; i < 3; ++i) {
    post(other, R"({"req":"getFreq"})");
    const auto reply = other.read();
    ASSERT_TRUE(reply);
    EXPECT_NE(reply->body.find("131550000"), std::string::npos);
  }
  server.stop();  // ends the lookup that is still waiting
  EXPECT_FALSE(asking.read());  // neither the lookup nor the request behind it was answered
}
