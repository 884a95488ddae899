// The --mqtt URL forms and every kind of refusal, one table each.
#include <gtest/gtest.h>

#include "MqttUrl.h"

namespace {

struct Good {
  const char* text;
  bool tls;
  const char* user;      // nullptr: none
  const char* password;  // nullptr: none
  const char* host;
  uint16_t port;
  const char* topic;
  int qos;
};

class MqttUrlGood : public ::testing::TestWithParam<Good> {};

TEST_P(MqttUrlGood, Parses) {
  const Good& c = GetParam();
  std::string error;
  const auto url = parseMqttUrl(c.text, error);
  ASSERT_TRUE(url) << error;
  EXPECT_EQ(url->tls, c.tls);
  EXPECT_EQ(url->user.has_value(), c.user != nullptr);
  if (c.user) {
    EXPECT_EQ(*url->user, c.user);
  }
  EXPECT_EQ(url->password.has_value(), c.password != nullptr);
  if (c.password) {
    EXPECT_EQ(*url->password, c.password);
  }
  EXPECT_EQ(url->host, c.host);
  EXPECT_EQ(url->port, c.port);
  EXPECT_EQ(url->topic, c.topic);
  EXPECT_EQ(url->qos, c.qos);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, MqttUrlGood,
    ::testing::Values(Good{"mqtt://broker/acars", false, nullptr, nullptr, "broker", 1883, "acars", 0},
                      Good{"mqtts://broker/acars", true, nullptr, nullptr, "broker", 8883, "acars", 0},
                      Good{"mqtt://10.0.0.5:1884/a/b/c", false, nullptr, nullptr, "10.0.0.5", 1884, "a/b/c", 0},
                      Good{"mqtt://kx@broker/t", false, "kx", nullptr, "broker", 1883, "t", 0},
                      Good{"mqtt://kx:secret@broker:2000/t?qos=1", false, "kx", "secret", "broker", 2000, "t", 1},
                      Good{"mqtt://kx:@broker/t", false, "kx", "", "broker", 1883, "t", 0},
                      Good{"mqtt://kx:p%40s%3As%2F@broker/t", false, "kx", "p@s:s/", "broker", 1883, "t", 0},
                      Good{"mqtt://a:b@c@broker/t", false, "a", "b@c", "broker", 1883, "t", 0},
                      Good{"mqtts://[::1]:8884/ais?qos=2", true, nullptr, nullptr, "::1", 8884, "ais", 2},
                      Good{"mqtt://[fe80::1]/ais", false, nullptr, nullptr, "fe80::1", 1883, "ais", 0},
                      Good{"mqtt://h/ais/?qos=0", false, nullptr, nullptr, "h", 1883, "ais/", 0}));

struct Bad {
  const char* text;
  const char* error;
};

class MqttUrlBad : public ::testing::TestWithParam<Bad> {};

TEST_P(MqttUrlBad, IsRefusedWithAReason) {
  std::string error;
  EXPECT_FALSE(parseMqttUrl(GetParam().text, error));
  EXPECT_EQ(error, GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, MqttUrlBad,
    ::testing::Values(Bad{"", "it must start with mqtt:// or mqtts://"},
                      Bad{"http://broker/t", "it must start with mqtt:// or mqtts://"},
                      Bad{"MQTT://broker/t", "it must start with mqtt:// or mqtts://"},
                      Bad{"mqtt://broker", "no topic after the host"},
                      Bad{"mqtt://broker/", "no topic after the host"},
                      Bad{"mqtt://broker/?qos=1", "no topic after the host"},
                      Bad{"mqtt:///t", "no host"},
                      Bad{"mqtt://user@/t", "no host"},
                      Bad{"mqtt://:1883/t", "no host"},
                      Bad{"mqtt://broker:/t", "empty port after :"},
                      Bad{"mqtt://broker:0/t", "the port must be a number from 1 to 65535"},
                      Bad{"mqtt://broker:65536/t", "the port must be a number from 1 to 65535"},
                      Bad{"mqtt://broker:+80/t", "the port must be a number from 1 to 65535"},
                      Bad{"mqtt://broker:8o/t", "the port must be a number from 1 to 65535"},
                      Bad{"mqtt://broker/a/+/b", "the topic must not contain the wildcards + or #"},
                      Bad{"mqtt://broker/a/#", "the topic must not contain the wildcards + or #"},
                      Bad{"mqtt://@broker/t", "empty or badly escaped user name before @"},
                      Bad{"mqtt://u%4@broker/t", "empty or badly escaped user name before @"},
                      Bad{"mqtt://u:%zz@broker/t", "badly escaped password"},
                      Bad{"mqtt://[::1/t", "unclosed [ around the host address"},
                      Bad{"mqtt://[::1]x/t", "unexpected text after ]"},
                      Bad{"mqtt://bro ker/t", "invalid character in the host"},
                      Bad{"mqtt://broker/t?qos=3", "qos must be 0, 1 or 2"},
                      Bad{"mqtt://broker/t?qos=", "qos must be 0, 1 or 2"},
                      Bad{"mqtt://broker/t?retain=1", "unknown query \"retain=1\" (only qos=0|1|2)"}));

TEST(MqttUrl, DisplayLeavesThePasswordOut) {
  std::string error;
  const auto url = parseMqttUrl("mqtts://kx:secret@[::1]/a/b?qos=1", error);
  ASSERT_TRUE(url) << error;
  EXPECT_EQ(url->display(), "mqtts://kx@[::1]:8883/a/b?qos=1");
}

}  // namespace
