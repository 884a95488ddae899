/*
 * Runs one libmosquitto client on its own thread: publish() queues payloads under mutex_ and
 * writes the eventfd, while run() connects, hands the socket to serve() and retries with a
 * doubling delay. serve() polls the client socket and the eventfd together, drives libmosquitto's
 * read, write and misc steps, and drains the queue through pumpQueue() once connected. The connect
 * and disconnect callbacks run inside those loop calls on the same thread, updating connected_,
 * the metrics and the log-once flags. stop() sets stopping_, wakes both the condition variable and
 * the eventfd, and joins; run() then flushes the queue and sends DISCONNECT if still connected.
 */
#include "MqttPublisher.h"

#include "GuardedThread.h"

#include <mosquitto.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "Log.h"
#include "MetricsRegistry.h"

namespace {

// Process-wide, so mosquitto_lib_init runs once however many publishers are built.
std::once_flag libraryReady;

std::string errorText(int rc) {
  // MOSQ_ERR_ERRNO carries its cause in errno, which mosquitto_strerror would not show.
  if (rc == MOSQ_ERR_ERRNO) return std::strerror(errno);
  return mosquitto_strerror(rc);
}

}  // namespace

MqttPublisher::MqttPublisher(MqttUrl url, MqttSettings settings)
    : url_(std::move(url)),
      settings_(std::move(settings)),
      name_("mqtt(" + url_.display() + ")"),
      delay_(settings_.reconnectMin) {
  if (!settings_.metricsPrefix.empty()) {
    metrics_ = std::make_unique<OutputFeedMetrics>(
        settings_.metricsPrefix, name_, settings_.metrics != nullptr ? *settings_.metrics : metricsRegistry());
    metrics_->setClients(0);
  }
  std::call_once(libraryReady, [] { mosquitto_lib_init(); });
  // Passing this as userdata lets the capture-less callbacks below reach the object; an empty
  // client id passes null, which makes libmosquitto pick a random id.
  mosq_ = mosquitto_new(settings_.clientId.empty() ? nullptr : settings_.clientId.c_str(), true, this);
  if (mosq_ == nullptr) throw std::runtime_error(name_ + " cannot create the MQTT client: " + std::strerror(errno));
  mosquitto_int_option(mosq_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
  int rc = MOSQ_ERR_SUCCESS;
  if (url_.user) {
    rc = mosquitto_username_pw_set(mosq_, url_.user->c_str(), url_.password ? url_.password->c_str() : nullptr);
  }
  if (rc == MOSQ_ERR_SUCCESS && url_.tls) {
    rc = mosquitto_tls_set(mosq_, nullptr, settings_.caPath.c_str(), nullptr, nullptr, nullptr);
  }
  if (rc != MOSQ_ERR_SUCCESS) {
    // The constructor is about to throw, so the destructor will not run and the client must be
    // freed here.
    mosquitto_destroy(mosq_);
    throw std::runtime_error(name_ + " cannot set up the MQTT client: " + errorText(rc));
  }
  mosquitto_connect_callback_set(mosq_, [](mosquitto*, void* self, int code) {
    static_cast<MqttPublisher*>(self)->onConnect(code);
  });
  mosquitto_disconnect_callback_set(mosq_, [](mosquitto*, void* self, int code) {
    static_cast<MqttPublisher*>(self)->onDisconnect(code);
  });
  // Non-blocking so that wake() never stalls publish() when the counter is full; serve() polls
  // this descriptor next to the socket.
  wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wakeFd_ < 0) {
    mosquitto_destroy(mosq_);
    throw std::runtime_error(name_ + " eventfd: " + std::strerror(errno));
  }
}

MqttPublisher::~MqttPublisher() {
  stop();
  mosquitto_destroy(mosq_);
  ::close(wakeFd_);
}

void MqttPublisher::start() {
  if (thread_.joinable()) return;
  writeLog(INFO, name_ + " connecting as " + (settings_.clientId.empty() ? "(random id)" : settings_.clientId));
  thread_ = startGuardedThread(name_, [this] { run(); });
}

void MqttPublisher::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Setting the flag under the mutex keeps waitOrStop's predicate from missing it between its
    // check and its wait.
    stopping_ = true;
  }
  stopChanged_.notify_all();
  // The condition variable ends a reconnect delay and the eventfd ends serve()'s poll; both are
  // signalled because the thread may be in either.
  wake();
  if (thread_.joinable()) thread_.join();
}

void MqttPublisher::wake() {
  const uint64_t one = 1;
  // A full counter already wakes the thread; nothing else can fail here.
  [[maybe_unused]] const auto written = ::write(wakeFd_, &one, sizeof one);
}

void MqttPublisher::publish(std::string_view payload) {
  bool wakeThread = false;
  bool startedDropping = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Counted as handed over even when it is dropped just below.
    if (metrics_) metrics_->countSent();
    // With queueLimit 10000 and 10000 waiting, the next message is dropped; only the first drop of
    // an episode sets startedDropping, so one line is logged per episode.
    if (queue_.size() >= settings_.queueLimit) {
      ++droppedEpisode_;
      droppedTotal_.fetch_add(1);
      if (metrics_) metrics_->countDropped();
      startedDropping = !dropping_;
      dropping_ = true;
    } else {
      queue_.emplace_back(payload);
      // Only the empty-to-one step writes the eventfd; later messages find the thread already
      // woken for the earlier one.
      wakeThread = queue_.size() == 1;
    }
  }
  if (startedDropping) {
    writeLog(ERROR, name_ + " queue full (" + std::to_string(settings_.queueLimit) +
                        " messages) while the broker is away: dropping messages");
  }
  if (wakeThread) wake();
}

bool MqttPublisher::waitOrStop(std::chrono::milliseconds delay) {
  std::unique_lock<std::mutex> lock(mutex_);
  // False when stop was requested before or during the wait, true when the whole delay passed.
  return !stopChanged_.wait_for(lock, delay, [this] { return stopping_; });
}

void MqttPublisher::run() {
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stopping_) break;
    }
    // CONNACK arrives later while serve() reads, and only then does onConnect set connected_.
    int rc = mosquitto_connect_async(mosq_, url_.host.c_str(), url_.port, settings_.keepAliveSeconds);
    if (rc != MOSQ_ERR_SUCCESS) {
      // A connect that cannot even start takes the same logging and retry path as a lost
      // connection.
      onDisconnect(rc);
    } else {
      rc = serve();
      if (rc == MOSQ_ERR_SUCCESS) break;  // asked to stop
      if (connected_) onDisconnect(rc);   // when libmosquitto did not report it itself
    }
    const auto delay = delay_;
    // The current delay is used before doubling: with 1000 and 30000 ms the waits are 1, 2, 4, 8,
    // 16, 30, 30 s until onConnect resets delay_.
    delay_ = std::min(delay_ * 2, settings_.reconnectMax);
    if (!waitOrStop(delay)) break;
  }
  // Stopping without a connection leaves queued messages unsent.
  if (!connected_) return;
  // Stopping while connected: what is queued goes out before DISCONNECT.
  pumpQueue();
  mosquitto_disconnect(mosq_);
  // Up to 2 s, in 100 ms polls, for the queued publishes and the DISCONNECT packet to be written
  // out.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (mosquitto_want_write(mosq_) && std::chrono::steady_clock::now() < deadline) {
    pollfd fd{mosquitto_socket(mosq_), POLLOUT, 0};
    if (fd.fd < 0 || ::poll(&fd, 1, 100) < 0) break;
    if (mosquitto_loop_write(mosq_, 1) != MOSQ_ERR_SUCCESS) break;
  }
  connected_ = false;
  if (metrics_) metrics_->setClients(0);
}

int MqttPublisher::serve() {
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stopping_) return MOSQ_ERR_SUCCESS;
    }
    const int sock = mosquitto_socket(mosq_);
    // No socket means libmosquitto has dropped the connection; run() treats this as a loss.
    if (sock < 0) return MOSQ_ERR_NO_CONN;
    // POLLOUT is asked only while libmosquitto has bytes pending, so poll does not return at once
    // on an always-writable socket.
    pollfd fds[2] = {{sock, static_cast<short>(POLLIN | (mosquitto_want_write(mosq_) ? POLLOUT : 0)), 0},
                     {wakeFd_, POLLIN, 0}};
    // The timeout paces keep-alive pings (mosquitto_loop_misc).
    if (::poll(fds, 2, 1000) < 0 && errno != EINTR) return MOSQ_ERR_ERRNO;
    // Reading resets the eventfd counter, so the next poll blocks again until a new wake().
    if (fds[1].revents & POLLIN) {
      uint64_t count = 0;
      [[maybe_unused]] const auto got = ::read(wakeFd_, &count, sizeof count);
    }
    int rc = MOSQ_ERR_SUCCESS;
    // Hang-up and error events also go to the read step so libmosquitto notices the closed socket
    // and returns an error.
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) rc = mosquitto_loop_read(mosq_, 1);
    if (rc == MOSQ_ERR_SUCCESS && (fds[0].revents & POLLOUT)) rc = mosquitto_loop_write(mosq_, 1);
    if (rc == MOSQ_ERR_SUCCESS) rc = mosquitto_loop_misc(mosq_);
    if (rc != MOSQ_ERR_SUCCESS) return rc;
    // The queue is drained only after CONNACK, because onConnect is what sets connected_.
    if (connected_) pumpQueue();
  }
}

void MqttPublisher::pumpQueue() {
  std::deque<std::string> batch;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Taking the whole queue at once keeps publish() from waiting on the mutex during the
    // mosquitto_publish calls.
    batch.swap(queue_);
  }
  while (!batch.empty()) {
    const std::string& payload = batch.front();
    const int rc = mosquitto_publish(mosq_, nullptr, url_.topic.c_str(), static_cast<int>(payload.size()),
                                     payload.data(), url_.qos, false);
    // On a connection error the failing message stays at the batch front and is requeued; any
    // other error drops just that message.
    if (rc == MOSQ_ERR_NO_CONN || rc == MOSQ_ERR_CONN_LOST || rc == MOSQ_ERR_ERRNO) break;
    if (rc == MOSQ_ERR_SUCCESS) {
      published_.fetch_add(1);
    } else {
      writeLog(ERROR, name_ + " message not published: " + errorText(rc));
      droppedTotal_.fetch_add(1);
      if (metrics_) metrics_->countDropped();
    }
    batch.pop_front();
  }
  uint64_t dropped = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The connection broke on the way: the rest waits, in order, for the next one.
    queue_.insert(queue_.begin(), std::make_move_iterator(batch.begin()), std::make_move_iterator(batch.end()));
    // The dropping episode ends only when the batch went out whole and the queue has room again.
    if (dropping_ && batch.empty() && queue_.size() < settings_.queueLimit) {
      dropping_ = false;
      dropped = droppedEpisode_;
      droppedEpisode_ = 0;
    }
  }
  if (dropped > 0) {
    writeLog(ERROR, name_ + " broker reachable again: " + std::to_string(dropped) + " messages were dropped");
  }
}

void MqttPublisher::onConnect(int rc) {
  if (rc != 0) {
    // A refusal is logged once until the next successful connect; refusedLogged_ also silences the
    // disconnect that follows.
    if (!refusedLogged_) writeLog(ERROR, name_ + " broker refused the connection: " + mosquitto_connack_string(rc));
    refusedLogged_ = true;
    return;
  }
  // State first: whoever reads the line finds the publisher connected.
  connected_ = true;
  if (metrics_) metrics_->setClients(1);
  writeLog(INFO, name_ + (everConnected_ ? " connected again" : " connected"));
  everConnected_ = true;
  refusedLogged_ = false;
  unreachableLogged_ = false;
  delay_ = settings_.reconnectMin;
}

void MqttPublisher::onDisconnect(int rc) {
  // connected_ tells a lost session apart from a failed attempt.
  if (connected_) {
    connected_ = false;
    if (metrics_) metrics_->setClients(0);
    bool stopping = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping = stopping_;
    }
    if (!stopping) writeLog(ERROR, name_ + " connection lost (" + errorText(rc) + "), connecting again");
    unreachableLogged_ = true;  // the failed attempts that follow belong to this episode
    return;
  }
  // Only the first failed attempt of an episode is logged; onConnect clears both flags.
  if (!unreachableLogged_ && !refusedLogged_) writeLog(ERROR, name_ + " cannot connect: " + errorText(rc));
  unreachableLogged_ = true;
}
