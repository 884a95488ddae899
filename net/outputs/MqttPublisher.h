#pragma once
// Publishes messages to one MQTT broker (--mqtt), through libmosquitto.
//
// publish() may be called from any thread and never blocks on the network: it
// appends the payload to a bounded queue and wakes the publisher's own
// network thread, which alone talks to libmosquitto (connect, publish, read,
// keep-alive). That thread connects, and after a refused or lost connection
// connects again with a growing delay (doubling from the minimum to the
// maximum, back to the minimum once connected). While the broker is away the
// queue keeps up to `queueLimit` messages, delivered in order once it is back;
// what does not fit is dropped and counted: one line when dropping starts,
// one with the count when the broker is back.
//
// At QoS 1 and 2 libmosquitto also resends what was in flight when the
// connection broke; at QoS 0 such messages are lost, as QoS 0 allows.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "MqttUrl.h"
#include "OutputFeedMetrics.h"

class MetricsRegistry;
struct mosquitto;

struct MqttSettings {
  std::string clientId;
  std::size_t queueLimit = 10000;  // messages held while the broker is away
  int keepAliveSeconds = 30;
  std::chrono::milliseconds reconnectMin{1000};
  std::chrono::milliseconds reconnectMax{30000};
  std::string caPath = "/etc/ssl/certs";  // system CA store for mqtts://
  // When set ("kestrix", "marlowen"), the broker is an output of the
  // program's metrics, labelled with name(): messages handed to it, those
  // dropped, and 1 client while connected. `metrics` null: the process's
  // registry.
  std::string metricsPrefix;
  MetricsRegistry* metrics = nullptr;
};

class MqttPublisher {
 public:
  // Throws std::runtime_error when the client cannot be set up (for example
  // no TLS support); nothing is connected yet.
  MqttPublisher(MqttUrl url, MqttSettings settings);
  ~MqttPublisher();
  MqttPublisher(const MqttPublisher&) = delete;
  MqttPublisher& operator=(const MqttPublisher&) = delete;

  // Starts the network thread, which connects.
  void start();
  // Hands what is queued to the connection (for a short while, when
  // connected), disconnects and joins the network thread.
  void stop();
  // Any thread: one message, copied.
  void publish(std::string_view payload);

  // "mqtt(mqtt://host:1883/topic)", the prefix of every log line.
  const std::string& name() const { return name_; }
  bool connected() const { return connected_.load(); }
  uint64_t publishedCount() const { return published_.load(); }
  uint64_t droppedCount() const { return droppedTotal_.load(); }

 private:
  void run();
  int serve();
  bool waitOrStop(std::chrono::milliseconds delay);
  void pumpQueue();
  void onConnect(int rc);
  void onDisconnect(int rc);
  void wake();

  MqttUrl url_;
  MqttSettings settings_;
  std::string name_;
  mosquitto* mosq_ = nullptr;
  std::thread thread_;
  int wakeFd_ = -1;  // eventfd: publish() and stop() wake the network thread

  std::mutex mutex_;
  std::condition_variable stopChanged_;
  std::deque<std::string> queue_;
  bool stopping_ = false;
  bool dropping_ = false;         // dropping episode in progress (network thread reads it at connect)
  uint64_t droppedEpisode_ = 0;   // dropped since the broker went away

  // Network thread only.
  bool everConnected_ = false;
  bool refusedLogged_ = false;
  bool unreachableLogged_ = false;
  std::chrono::milliseconds delay_;

  std::unique_ptr<OutputFeedMetrics> metrics_;  // see MqttSettings::metricsPrefix

  std::atomic<bool> connected_{false};
  std::atomic<uint64_t> published_{0};
  std::atomic<uint64_t> droppedTotal_{0};
};
