#pragma once
// Test kit for the MQTT output: Debian's mosquitto broker on a loopback port,
// and a libmosquitto subscriber that records what it receives.
//
// The broker cannot be asked for port 0, so a free port is picked (bound and
// released) and the start retried with another one should the broker fail to
// bind it. With `persistent` the broker keeps subscriptions and queued
// messages across restart() (persistence file in its temporary directory).

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Subprocess.h"
#include "TempDir.h"

struct mosquitto;

class MosquittoBroker {
 public:
  // The broker program, or an empty text when it is not installed.
  static std::string binary();

  // Throws std::runtime_error saying so when mosquitto is not installed or
  // does not start: a test that needs a broker fails without one.
  explicit MosquittoBroker(bool persistent = false);
  ~MosquittoBroker();

  uint16_t port() const { return port_; }
  std::string url(const std::string& topic, const std::string& query = "") const;
  // SIGTERM and wait (the broker saves its state when persistent).
  void stop();
  // Starts again on the same port.
  void restart();
  bool running() const { return process_ != nullptr; }
  // What the broker wrote, every run so far (for failure messages).
  std::string log();

 private:
  bool launch();

  TempDir dir_;
  bool persistent_;
  uint16_t port_ = 0;
  std::unique_ptr<Subprocess> process_;
  std::string earlierLog_;
};

class MqttTestSubscriber {
 public:
  // Connects to 127.0.0.1:port and subscribes to `topic`. With a fixed id and
  // `persistentSession` the broker keeps its subscription and messages while
  // it is away (and across a persistent broker's restart). Reconnects by
  // itself every second.
  MqttTestSubscriber(uint16_t port, const std::string& topic, int qos, const std::string& clientId = "",
                     bool persistentSession = false);
  ~MqttTestSubscriber();

  // Waits until the subscription is acknowledged (after a connect).
  bool waitSubscribed(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Waits until `count` messages arrived.
  bool waitForCount(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // Waits until a message with exactly this payload arrived.
  bool waitForMessage(const std::string& payload, std::chrono::milliseconds timeout = std::chrono::seconds(20));
  std::vector<std::string> messages();

 private:
  static void onConnect(mosquitto* mosq, void* self, int rc);
  static void onSubscribe(mosquitto* mosq, void* self, int mid, int count, const int* granted);
  static void onMessage(mosquitto* mosq, void* self, const struct mosquitto_message* message);

  mosquitto* mosq_ = nullptr;
  std::string topic_;
  int qos_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> messages_;
  int subscriptions_ = 0;
};
