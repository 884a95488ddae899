// /metrics as both programs answer it, on a connection without a socket.
#include <gtest/gtest.h>

#include <string>

#include "MetricsRegistry.h"
#include "MetricsRoute.h"
#include "RequestExchange.h"

namespace {

class MetricsRouteTest : public ::testing::Test {
 protected:
  MetricsRouteTest() { registry.gaugeFamily("kx_up", "Up.").gauge().set(1); }
  MetricsRegistry registry;
};

TEST_F(MetricsRouteTest, GetAndHeadAnswerTheScrape) {
  const std::string scrape = "# HELP kx_up Up.\n# TYPE kx_up gauge\nkx_up 1\n";
  RequestExchange get("GET", "/metrics");
  ASSERT_TRUE(answerMetrics(get.request, registry));
  EXPECT_EQ(get.output().substr(0, 17), "HTTP/1.1 200 OK\r\n");
  EXPECT_EQ(get.header("Content-Type"), "text/plain; version=0.0.4; charset=utf-8");
  EXPECT_EQ(get.body(), scrape);
  EXPECT_EQ(get.header("Content-Length"), std::to_string(scrape.size()));

  RequestExchange head("HEAD", "/metrics");
  ASSERT_TRUE(answerMetrics(head.request, registry));
  EXPECT_EQ(head.header("Content-Length"), std::to_string(scrape.size()));
  EXPECT_EQ(head.body(), "");
}

TEST_F(MetricsRouteTest, OtherMethodsGet405AndOtherPathsAreNotRouted) {
  RequestExchange post("POST", "/metrics");
  ASSERT_TRUE(answerMetrics(post.request, registry));
  EXPECT_EQ(post.output().substr(0, 31), "HTTP/1.1 405 Method Not Allowed");
  EXPECT_EQ(post.header("Allow"), "GET, HEAD");
  EXPECT_EQ(post.body(), "");

  RequestExchange other("GET", "/metrics/x");
  EXPECT_FALSE(answerMetrics(other.request, registry));
  EXPECT_EQ(other.output(), "");
}

}  // namespace
