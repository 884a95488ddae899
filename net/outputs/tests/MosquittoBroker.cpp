/*
 * Runs a real MQTT broker and subscriber for tests. MosquittoBroker writes a config into its
 * temporary directory, launches the broker as a Subprocess and waits for its startup line, trying
 * a fresh port when that fails. stop() and restart() keep the port and collect each run's stderr
 * into one log. MqttTestSubscriber runs libmosquitto's network thread, whose callbacks record
 * acknowledgements and payloads under mutex_ and wake changed_, so the test thread blocks in a
 * wait method until its predicate holds or the timeout passes.
 */
#include "MosquittoBroker.h"

#include <mosquitto.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace {

// Makes mosquitto_lib_init run once per process, when the first subscriber is built.
std::once_flag libraryReady;

// The kernel picks a port for a bind to port 0; it is read back and the socket closed, so another
// process may take it before the broker binds. Any failing call yields 0.
uint16_t freeLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof address;
  uint16_t port = 0;
  if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  if (fd >= 0) ::close(fd);
  return port;
}

}  // namespace

std::string MosquittoBroker::binary() {
  for (const char* path : {"/usr/sbin/mosquitto", "/usr/bin/mosquitto", "/usr/local/sbin/mosquitto"}) {
    if (::access(path, X_OK) == 0) return path;
  }
  return "";
}

MosquittoBroker::MosquittoBroker(bool persistent) : dir_("kx-mosquitto"), persistent_(persistent) {
  if (binary().empty()) {
    throw std::runtime_error(
        "MosquittoBroker: the mosquitto broker is not installed (looked for /usr/sbin/mosquitto, "
        "/usr/bin/mosquitto, /usr/local/sbin/mosquitto); install the Debian package mosquitto "
        "(`make test` does)");
  }
  // A 0 port skips the launch; after five failures the exception carries every run's stderr.
  for (int attempt = 0; attempt < 5; ++attempt) {
    port_ = freeLoopbackPort();
    if (port_ != 0 && launch()) return;
  }
  throw std::runtime_error("MosquittoBroker: mosquitto did not start: " + log());
}

MosquittoBroker::~MosquittoBroker() { stop(); }

std::string MosquittoBroker::url(const std::string& topic, const std::string& query) const {
  return "mqtt://127.0.0.1:" + std::to_string(port_) + "/" + topic + (query.empty() ? "" : "?" + query);
}

bool MosquittoBroker::launch() {
  const std::string config = dir_.file("mosquitto.conf");
  {
    std::ofstream out(config);
    // Only loopback listens and anonymous clients are accepted; the queue limit is raised and the
    // in-flight limit set to 0, none, so the broker drops nothing a test counts.
    out << "listener " << port_ << " 127.0.0.1\n"
        << "allow_anonymous true\n"
        << "log_dest stderr\n"
        << "log_type error\nlog_type warning\nlog_type notice\nlog_type information\n"
        << "max_queued_messages 1000000\n"
        << "max_inflight_messages 0\n";
    // Started as root the broker would become user "mosquitto", who cannot
    // write the persistence file into this directory.
    if (const passwd* user = ::getpwuid(::geteuid())) out << "user " << user->pw_name << "\n";
    // With autosave_interval 0 the state is written when the broker exits, which the SIGTERM in
    // stop() triggers before restart() relaunches it.
    if (persistent_) out << "persistence true\npersistence_location " << dir_.path() << "/\nautosave_interval 0\n";
  }
  process_ = std::make_unique<Subprocess>(std::vector<std::string>{binary(), "-c", config});
  // Success is a stderr line containing " running"; otherwise the process is killed and its output
  // kept for the error message.
  if (process_->waitForStderr(" running", std::chrono::seconds(10))) return true;
  process_->signal(SIGKILL);
  process_->waitOrKill(std::chrono::seconds(5));
  earlierLog_ += process_->stderrText();
  process_.reset();
  return false;
}

void MosquittoBroker::stop() {
  if (!process_) return;
  process_->signal(SIGTERM);
  process_->waitOrKill(std::chrono::seconds(10));
  earlierLog_ += process_->stderrText();
  process_.reset();
}

std::string MosquittoBroker::log() { return earlierLog_ + (process_ ? process_->stderrText() : std::string()); }

void MosquittoBroker::restart() {
  stop();
  if (!launch()) throw std::runtime_error("mosquitto did not start again on port " + std::to_string(port_));
}

MqttTestSubscriber::MqttTestSubscriber(uint16_t port, const std::string& topic, int qos, const std::string& clientId,
                                       bool persistentSession)
    : topic_(topic), qos_(qos) {
  std::call_once(libraryReady, [] { mosquitto_lib_init(); });
  // The clean-session flag is the inverse of persistentSession; libmosquitto refuses a session
  // that is not clean without a client id, and the null check below then throws.
  mosq_ = mosquitto_new(clientId.empty() ? nullptr : clientId.c_str(), !persistentSession, this);
  if (mosq_ == nullptr) throw std::runtime_error("mosquitto_new failed");
  mosquitto_int_option(mosq_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
  mosquitto_connect_callback_set(mosq_, onConnect);
  mosquitto_subscribe_callback_set(mosq_, onSubscribe);
  mosquitto_message_callback_set(mosq_, onMessage);
  mosquitto_reconnect_delay_set(mosq_, 1, 1, false);
  if (mosquitto_connect_async(mosq_, "127.0.0.1", port, 30) != MOSQ_ERR_SUCCESS ||
      mosquitto_loop_start(mosq_) != MOSQ_ERR_SUCCESS) {
    mosquitto_destroy(mosq_);
    throw std::runtime_error("subscriber cannot connect to port " + std::to_string(port));
  }
}

MqttTestSubscriber::~MqttTestSubscriber() {
  // Disconnecting first lets the network loop finish, and loop_stop without force waits for that
  // thread before the handle is destroyed.
  mosquitto_disconnect(mosq_);
  mosquitto_loop_stop(mosq_, false);
  mosquitto_destroy(mosq_);
}

void MqttTestSubscriber::onConnect(mosquitto* mosq, void* self, int rc) {
  auto* subscriber = static_cast<MqttTestSubscriber*>(self);
  // Subscribing here repeats the subscription after each automatic reconnect; rc 0 means the
  // connection was accepted.
  if (rc == 0) mosquitto_subscribe(mosq, nullptr, subscriber->topic_.c_str(), subscriber->qos_);
}

void MqttTestSubscriber::onSubscribe(mosquitto*, void* self, int, int, const int*) {
  auto* subscriber = static_cast<MqttTestSubscriber*>(self);
  {
    std::lock_guard<std::mutex> lock(subscriber->mutex_);
    // A counter, not a flag: waitSubscribed only needs one acknowledgement, so after a reconnect
    // it already returns true.
    ++subscriber->subscriptions_;
  }
  subscriber->changed_.notify_all();
}

void MqttTestSubscriber::onMessage(mosquitto*, void* self, const struct mosquitto_message* message) {
  auto* subscriber = static_cast<MqttTestSubscriber*>(self);
  {
    std::lock_guard<std::mutex> lock(subscriber->mutex_);
    subscriber->messages_.emplace_back(static_cast<const char*>(message->payload),
                                       static_cast<std::size_t>(message->payloadlen));
  }
  subscriber->changed_.notify_all();
}

bool MqttTestSubscriber::waitSubscribed(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, timeout, [this] { return subscriptions_ > 0; });
}

bool MqttTestSubscriber::waitForCount(std::size_t count, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return messages_.size() >= count; });
}

bool MqttTestSubscriber::waitForMessage(const std::string& payload, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] {
    for (const auto& message : messages_) {
      if (message == payload) return true;
    }
    return false;
  });
}

std::vector<std::string> MqttTestSubscriber::messages() {
  std::lock_guard<std::mutex> lock(mutex_);
  return messages_;
}
