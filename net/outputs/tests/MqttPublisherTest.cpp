// The MQTT publisher against a real broker (Debian's mosquitto on a loopback
// port) with two subscribers: every message arrives, in order; a broker
// restart loses only what the bounded queue could not hold, and the log says
// how many; the broker's metrics follow what was handed to it, dropped, and
// whether it is connected.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "MetricsRegistry.h"
#include "MosquittoBroker.h"
#include "MqttPublisher.h"

namespace {

std::vector<std::string> numbered(int from, int to) {
  std::vector<std::string> out;
  for (int i = from; i < to; ++i) out.push_back("message " + std::to_string(i));
  return out;
}

// One line per message: a mismatch shows as a line diff.
std::string joined(const std::vector<std::string>& messages) {
  std::string text;
  for (const auto& m : messages) text += m + "\n";
  return text;
}

// QoS 1 is "at least once": after the restart the broker hands the
// subscribers again what they had not acknowledged. Each message counts once.
std::vector<std::string> firstOfEach(const std::vector<std::string>& messages) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (const auto& m : messages) {
    if (seen.insert(m).second) out.push_back(m);
  }
  return out;
}

// The value of `family`'s series for the publisher's output; -1 when absent.
double outputSample(const MetricsRegistry& registry, const std::string& family, const MqttPublisher& publisher) {
  for (const MetricFamilySnapshot& snapshot : registry.collect()) {
    if (snapshot.name != family) continue;
    for (const MetricSample& sample : snapshot.samples) {
      if (sample.labelValues == std::vector<std::string>{publisher.name()}) return sample.value;
    }
  }
  return -1;
}

MqttUrl urlOf(const std::string& text) {
  std::string error;
  auto url = parseMqttUrl(text, error);
  if (!url) throw std::runtime_error(error);
  return *url;
}

class MqttPublisherTest : public ::testing::Test {
 protected:
  LogCapture log{INFO};
};

TEST_F(MqttPublisherTest, TwoSubscribersGetEveryMessageInOrder) {
  MosquittoBroker broker;
  MqttTestSubscriber one(broker.port(), "kx/test", 0);
  MqttTestSubscriber two(broker.port(), "kx/test", 0);
  ASSERT_TRUE(one.waitSubscribed());
  ASSERT_TRUE(two.waitSubscribed());

  MqttSettings settings;
  settings.clientId = "kx-test-publisher";
  MqttPublisher publisher(urlOf(broker.url("kx/test")), settings);
  publisher.start();
  const auto sent = numbered(0, 2000);
  for (const auto& text : sent) publisher.publish(text);

  ASSERT_TRUE(one.waitForCount(sent.size())) << one.messages().size() << "\n" << log.text();
  ASSERT_TRUE(two.waitForCount(sent.size())) << two.messages().size();
  EXPECT_EQ(one.messages(), sent);
  EXPECT_EQ(two.messages(), sent);
  publisher.stop();
  EXPECT_EQ(publisher.publishedCount(), sent.size());
  EXPECT_EQ(publisher.droppedCount(), 0u);
  EXPECT_EQ(log.count(publisher.name() + " connected\n"), 1u) << log.text();
}

TEST_F(MqttPublisherTest, BrokerRestartLosesOnlyWhatTheQueueCouldNotHold) {
  MosquittoBroker broker(/*persistent=*/true);
  MqttTestSubscriber one(broker.port(), "kx/restart", 1, "kx-sub-one", true);
  MqttTestSubscriber two(broker.port(), "kx/restart", 1, "kx-sub-two", true);
  ASSERT_TRUE(one.waitSubscribed());
  ASSERT_TRUE(two.waitSubscribed());

  MetricsRegistry metrics;
  MqttSettings settings;
  settings.clientId = "kx-restart-publisher";
  settings.metricsPrefix = "kx";
  settings.metrics = &metrics;
  settings.queueLimit = 50;
  settings.reconnectMin = std::chrono::milliseconds(100);
  settings.reconnectMax = std::chrono::milliseconds(200);
  MqttPublisher publisher(urlOf(broker.url("kx/restart", "qos=1")), settings);
  const auto clients = [&] { return outputSample(metrics, "kx_output_clients", publisher); };
  EXPECT_EQ(clients(), 0.0);
  publisher.start();
  ASSERT_TRUE(log.waitFor(publisher.name() + " connected"));
  EXPECT_EQ(clients(), 1.0);

  // Batches smaller than the queue: while connected nothing is dropped however
  // late the network thread takes them.
  const auto before = numbered(0, 40);
  for (const auto& text : before) publisher.publish(text);
  ASSERT_TRUE(one.waitForCount(40)) << log.text();
  ASSERT_TRUE(two.waitForCount(40));

  broker.stop();
  ASSERT_TRUE(log.waitFor(publisher.name() + " connection lost")) << log.text();
  EXPECT_EQ(clients(), 0.0);
  const auto whileAway = numbered(40, 240);  // 50 fit the queue, 150 are dropped
  for (const auto& text : whileAway) publisher.publish(text);
  EXPECT_EQ(publisher.droppedCount(), 150u);
  EXPECT_EQ(log.count(" dropping messages"), 1u);

  broker.restart();
  ASSERT_TRUE(log.waitFor(publisher.name() + " broker reachable again: 150 messages were dropped")) << log.text();
  const auto after = numbered(240, 280);
  for (const auto& text : after) publisher.publish(text);

  std::vector<std::string> expected = before;
  expected.insert(expected.end(), whileAway.begin(), whileAway.begin() + 50);
  expected.insert(expected.end(), after.begin(), after.end());
  ASSERT_TRUE(one.waitForMessage(expected.back())) << one.messages().size() << "\n" << log.text() << broker.log();
  ASSERT_TRUE(two.waitForMessage(expected.back())) << two.messages().size();
  EXPECT_EQ(joined(firstOfEach(one.messages())), joined(expected));
  EXPECT_EQ(joined(firstOfEach(two.messages())), joined(expected));
  EXPECT_EQ(log.count(" dropping messages"), 1u);
  EXPECT_EQ(log.count(" messages were dropped"), 1u);
  EXPECT_EQ(clients(), 1.0);
  EXPECT_EQ(outputSample(metrics, "kx_output_records_total", publisher), 280.0);
  EXPECT_EQ(outputSample(metrics, "kx_output_records_dropped_total", publisher), 150.0);
  publisher.stop();
  EXPECT_EQ(clients(), 0.0);
}

TEST_F(MqttPublisherTest, UnreachableBrokerIsLoggedOnceAndMessagesWaitForIt) {
  MosquittoBroker broker;
  const std::string url = broker.url("kx/late");
  broker.stop();
  MqttSettings settings;
  settings.reconnectMin = std::chrono::milliseconds(50);
  settings.reconnectMax = std::chrono::milliseconds(100);
  MqttPublisher publisher(urlOf(url), settings);
  publisher.start();
  ASSERT_TRUE(log.waitFor(publisher.name() + " cannot connect: "));
  const auto sent = numbered(0, 10);
  for (const auto& text : sent) publisher.publish(text);

  broker.restart();
  MqttTestSubscriber subscriber(broker.port(), "kx/late", 0);
  ASSERT_TRUE(subscriber.waitSubscribed());
  // The publisher may connect before the subscription: then the broker had
  // nobody to give the first messages to. What arrives is in order and ends
  // with the message sent once both are there.
  ASSERT_TRUE(log.waitFor(publisher.name() + " connected"));
  publisher.publish("after");
  ASSERT_TRUE(subscriber.waitForMessage("after")) << log.text();
  std::vector<std::string> all = sent;
  all.push_back("after");
  const auto got = subscriber.messages();
  ASSERT_LE(got.size(), all.size());
  EXPECT_EQ(got, std::vector<std::string>(all.end() - static_cast<std::ptrdiff_t>(got.size()), all.end()));
  publisher.stop();
  EXPECT_EQ(log.count(" cannot connect: "), 1u) << log.text();
  EXPECT_EQ(publisher.droppedCount(), 0u);
}

TEST(MqttPublisherSetup, TlsUrlSetsUpWithTheSystemCaStore) {
  MqttPublisher publisher(urlOf("mqtts://broker.invalid/kx"), MqttSettings{});
  EXPECT_EQ(publisher.name(), "mqtt(mqtts://broker.invalid:8883/kx)");
}

}  // namespace
