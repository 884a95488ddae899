#include <gtest/gtest.h>

#include <boost/property_tree/json_parser.hpp>

#include <atomic>
#include <memory>
#include <sstream>
#include <string>

#include "CommandScrapeInfo.h"
#include "EmbeddedPack.h"
#include "FakeHttpServer.h"
#include "RequestExchange.h"

using boost::property_tree::ptree;

namespace {

constexpr const char* kAirport =
    R"({"icao":"EGLL","iata":"LHR","name":"London Heathrow Airport","location":"London","country":"United Kingdom"})";

// Runs the command as the dispatcher does; the reply it sent itself.
ptree ask(CommandScrapeInfo& command, const std::string& data) {
  RequestExchange exchange("POST", "/json");
  auto request = std::make_shared<HttpRequest>(exchange.request);
  std::istringstream in(R"({"req":"getInfo","data":)" + data + "}");
  ptree tree;
  boost::property_tree::read_json(in, tree);
  command.runCommand(tree, request);
  std::istringstream body(exchange.body());
  ptree reply;
  boost::property_tree::read_json(body, reply);
  EXPECT_EQ(exchange.output().find("HTTP/1.1 200", 1), std::string::npos) << "answered twice";
  return reply;
}

class ScrapeInfo : public ::testing::Test {
 protected:
  ptree ask(const std::string& data) { return ::ask(command, data); }

  FakeHttpServer service;
  std::atomic<uint32_t> now{1700000000};
  CommandScrapeInfo command{service.base(), [this] { return now.load(); }};
};

}  // namespace

TEST_F(ScrapeInfo, LooksUpACodeOnceAndAnswersFromTheCacheAfterwards) {
  service.setAnswer(kx_embedded::gzip(kAirport), "Content-Type: application/json\r\nContent-Encoding: gzip\r\n");
  const ptree first = ask(R"({"api":"airport","query":"EGLL"})");
  EXPECT_EQ(first.get<std::string>("status"), "OK");
  EXPECT_EQ(first.get<std::string>("data.name"), "London Heathrow Airport");
  EXPECT_EQ(first.get<std::string>("data.iata"), "LHR");
  EXPECT_NE(service.lastRequest().find("GET /api/ap_info.json?icao=EGLL HTTP/1."), std::string::npos)
      << service.lastRequest();
  EXPECT_EQ(service.requests(), 1);

  now += 6 * 3600 - 1;
  EXPECT_EQ(ask(R"({"api":"airport","query":"EGLL"})").get<std::string>("data.icao"), "EGLL");
  EXPECT_EQ(service.requests(), 1);
  now += 6 * 3600;  // unread for six hours: asked again
  EXPECT_EQ(ask(R"({"api":"airport","query":"EGLL"})").get<std::string>("data.icao"), "EGLL");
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
      {R"({})", "No such node (data.api)"},
  };
  for (const auto& c : cases) {
    const ptree reply = ask(c.data);
    EXPECT_EQ(reply.get<std::string>("status"), "ERROR") << c.data;
    EXPECT_EQ(reply.get<std::string>("message"), c.message) << c.data;
  }
  EXPECT_EQ(service.requests(), 0);
}

TEST_F(ScrapeInfo, PlainBrokenAndMissingAnswers) {
  service.setAnswer(kAirport);  // not compressed after all
  EXPECT_EQ(ask(R"({"api":"airport","query":"EGLL"})").get<std::string>("data.country"), "United Kingdom");

  service.setAnswer("<html>busy</html>");
  const ptree broken = ask(R"({"api":"airport","query":"LFPG"})");
  EXPECT_EQ(broken.get<std::string>("status"), "ERROR");
  EXPECT_EQ(broken.get<std::string>("message"), "Invalid api reponse");
  service.setAnswer(kAirport);
  EXPECT_EQ(ask(R"({"api":"airport","query":"LFPG"})").get<std::string>("status"), "OK");  // not cached broken

  // Other lengths are not checked but go into the URL encoded.
  ask(R"({"api":"airport","query":"A B&c=1"})");
  EXPECT_NE(service.lastRequest().find("icao=A%20B%26c%3D1 HTTP"), std::string::npos) << service.lastRequest();

  CommandScrapeInfo offline("http://127.0.0.1:1");
  const ptree reply = ::ask(offline, R"({"api":"airport","query":"KJFK"})");
  EXPECT_EQ(reply.get<std::string>("status"), "OK");
  EXPECT_EQ(reply.count("data"), 0u);
}
