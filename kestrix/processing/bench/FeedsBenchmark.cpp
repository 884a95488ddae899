// Messages per second from processMessage to an outServer feed with ten
// local clients reading as fast as they can (console off), in the sbs and the
// json format; and to an MQTT broker (a local mosquitto, QoS 0) with one
// subscriber. Every client must receive every record: a lost record fails
// the run.
#include <benchmark/benchmark.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>

#include <atomic>
#include <chrono>
#include <ctime>
#include <future>
#include <iostream>
#include <memory>
#include <thread>
#include <vector>

#include "IoThread.h"
#include "FeedManager.h"
#include "Log.h"
#include "MessageProcessor.h"
#include "MosquittoBroker.h"
#include "MqttOutputFeed.h"
#include "TcpOutputServerFeed.h"
#include "TestMessages.h"

namespace {

constexpr int kClients = 10;
constexpr int kBatch = 20000;

// Counts the records (each ends with LF: CR LF for sbs, LF for json)
// arriving on one connection.
class Client {
 public:
  explicit Client(uint16_t port) : socket_(io_) {
    socket_.connect({boost::asio::ip::address_v4::loopback(), port});
    thread_ = std::thread([this] { readAll(); });
  }
  ~Client() {
    boost::system::error_code ignored;
    socket_.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
    thread_.join();
  }
  uint64_t records() const { return records_.load(std::memory_order_acquire); }

 private:
  void readAll() {
    std::vector<char> buffer(256 * 1024);
    for (;;) {
      boost::system::error_code ec;
      const std::size_t n = socket_.read_some(boost::asio::buffer(buffer), ec);
      if (ec) return;
      uint64_t found = 0;
      for (std::size_t i = 0; i < n; ++i) found += buffer[i] == '\n';
      records_.fetch_add(found, std::memory_order_release);
    }
  }

  boost::asio::io_context io_;
  boost::asio::ip::tcp::socket socket_;
  std::atomic<uint64_t> records_{0};
  std::thread thread_;
};

// Hands the processor one batch of distinct downlinks (texts numbered from
// `sent`, one "second" each) and returns the new total. Like a TCP input, it
// waits while the processor's output queue is nearly full instead of having
// messages dropped there.
uint64_t processBatch(MessageProcessor& processor, uint64_t sent, uint32_t firstSecond) {
  static const std::string text = "POSRPT 5330N00615W 1431 FL360 #";
  Message message = downlink("N123AB", "");
  message.msgno = "M01A";
  message.flightid = "AB1234";
  for (int i = 0; i < kBatch; ++i) {
    message.text = text + std::to_string(sent + i);
    while (!processor.acceptsMore()) std::this_thread::yield();
    processor.processMessage(firstSecond + static_cast<uint32_t>(sent + i), message);
  }
  return sent + kBatch;
}

void BM_ProcessMessageToOutServer(benchmark::State& state) {
  // Feed errors (a closed client) show up on standard error, so standard
  // output stays clean for --benchmark_format=json.
  initLog();
  setLogStream(&std::cerr);
  IoThread io;
  auto processor = std::make_unique<MessageProcessor>(nullptr);
  processor->setConsoleEnabled(false);
  auto manager = std::make_unique<FeedManager>(io.io, processor.get());
  processor->setFeedManager(manager.get());
  std::string error;
  io.run([&] {
    manager->addFeed(*parseFeedValue("outServer", state.range(0) == 0 ? "sbs:0" : "json:0", error));
    manager->startAll();
  });
  const auto feed = std::dynamic_pointer_cast<TcpOutputServerFeed>(*manager->outputs().begin());
  // A batch of json records (about 7 MB) is more than the default 4 MiB a
  // client may fall behind; the clients here read as fast as they can.
  io.run([&] { feed->setSessionQueueLimit(64u << 20); });
  const uint16_t port = io.run([&] { return feed->localPort(); });
  std::vector<std::unique_ptr<Client>> clients;
  for (int i = 0; i < kClients; ++i) clients.push_back(std::make_unique<Client>(port));
  while (io.run([&] { return feed->sessionCount(); }) < static_cast<std::size_t>(kClients)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  uint64_t sent = 0;
  bool lost = false;
  const uint32_t start32 = static_cast<uint32_t>(std::time(nullptr));
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    sent = processBatch(*processor, sent, start32);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (const auto& client : clients) {
      while (client->records() < sent && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
      lost = lost || client->records() < sent;
    }
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (lost) break;
  }
  uint64_t received = 0;
  for (const auto& client : clients) received += client->records();
  state.counters["msgs_per_s"] = benchmark::Counter(static_cast<double>(sent), benchmark::Counter::kIsRate);
  state.counters["records_lost"] = static_cast<double>(sent * kClients - received);
  if (lost) state.SkipWithError("a client did not receive every record");

  clients.clear();
  io.run([&] { manager->stopAll(); });
  processor->setFeedManager(nullptr);
  processor->stop();
  io.run([&] { manager.reset(); });
}
// Argument: 0 sbs, 1 json.
BENCHMARK(BM_ProcessMessageToOutServer)
    ->ArgName("json")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

void BM_ProcessMessageToMqtt(benchmark::State& state) {
  if (MosquittoBroker::binary().empty()) {
    state.SkipWithError("mosquitto is not installed");
    for (auto _ : state) {
    }
    return;
  }
  initLog();
  setLogStream(&std::cerr);
  MosquittoBroker broker;
  MqttTestSubscriber subscriber(broker.port(), "bench/acars", 0);
  if (!subscriber.waitSubscribed()) state.SkipWithError("no subscription");
  IoThread io;
  auto processor = std::make_unique<MessageProcessor>(nullptr);
  processor->setConsoleEnabled(false);
  auto manager = std::make_unique<FeedManager>(io.io, processor.get());
  processor->setFeedManager(manager.get());
  std::string error;
  MqttSettings settings;
  settings.clientId = "bench-feeds";
  settings.queueLimit = 10 * kBatch;  // a whole batch may wait for the network thread
  auto feed = std::make_shared<MqttOutputFeed>(*parseMqttUrl(broker.url("bench/acars"), error), settings);
  io.run([&] {
    manager->addOutputFeed(feed);
    manager->startAll();
  });
  while (!feed->publisher().connected()) std::this_thread::yield();

  uint64_t sent = 0;
  bool lost = false;
  const uint32_t start32 = static_cast<uint32_t>(std::time(nullptr));
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    sent = processBatch(*processor, sent, start32);
    lost = !subscriber.waitForCount(sent, std::chrono::seconds(30));
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (lost) break;
  }
  state.counters["msgs_per_s"] = benchmark::Counter(static_cast<double>(sent), benchmark::Counter::kIsRate);
  state.counters["records_lost"] = static_cast<double>(sent - subscriber.messages().size());
  state.counters["dropped"] = static_cast<double>(feed->publisher().droppedCount());
  if (lost) state.SkipWithError("the subscriber did not receive every message");

  io.run([&] { manager->stopAll(); });
  processor->setFeedManager(nullptr);
  processor->stop();
  io.run([&] { manager.reset(); });
}
BENCHMARK(BM_ProcessMessageToMqtt)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
