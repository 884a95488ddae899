// What the page's polling costs the program: building the getMessages reply
// from a full recent list, answering requests on one kept-alive connection
// through the real server (loopback, one client), and full getMessages
// replies to many kept-alive clients at once (a thread per client, and all
// clients driven from one event loop).
#include <benchmark/benchmark.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "AircraftInfoCache.h"
#include "CommandGetFreq.h"
#include "CommandGetMessages.h"
#include "EmbeddedFileTable.h"
#include "HttpTestClient.h"
#include "Log.h"
#include "Message.h"
#include "TestMessages.h"
#include "MessageJson.h"
#include "VrsAircraft.h"
#include "MessageProcessor.h"
#include "WebServer.h"

namespace {

// A processor whose recent list is full of typical downlinks, each with
// aircraft data: a record in the information cache and the attributes of a
// Virtual Radar Server (about 1 kB of JSON per message).
MessageProcessor& fullProcessor() {
  static MessageProcessor* processor = [] {
    setLogThreshold(ERROR);
    auto* p = new MessageProcessor(nullptr);
    static std::ostringstream console;
    p->setConsoleStream(&console);
    static auto info = std::make_shared<AircraftInfoCache>();
    p->setAircraftInfoCache(info);
    for (int i = 0; i < 100; ++i) {
      Message m = downlink("G-EUP" + std::string(1, static_cast<char>('A' + i % 26)),
                           "/FMS POS N5012.3W00431.0 ALT 37000 SPD 0460 FUEL 0123 ETA 1432 TEXT " + std::to_string(i));
      m.blockid = static_cast<char>('0' + i % 10);
      m.msgno = "M" + std::to_string(10 + i) + "A";
      m.flightid = "BA0" + std::to_string(100 + i);
      m.direction = 1;
      auto vrs = std::make_shared<VrsAircraft>();
      vrs->attributes = {{"Reg", m.addr},          {"Icao", "40062" + std::to_string(i % 10)},
                         {"Call", "BAW" + std::to_string(100 + i)}, {"Type", "A319"},
                         {"Mdl", "Airbus A319 131"},  {"Man", "Airbus"},
                         {"OpIcao", "BAW"},           {"Op", "British Airways"},
                         {"Cou", "United Kingdom"},   {"Year", "2001"},
                         {"Alt", "37000"}};
      m.vrs = vrs;
      info->enrich(m);
      p->processMessage(1700000000 + static_cast<uint32_t>(i), m);
    }
    p->stop();
    return p;
  }();
  return *processor;
}

// The getMessages reply for all 100 recent messages as the command builds it:
// each message's JSON text written once, then only copied.
void BM_GetMessagesReplyOfAFullList(benchmark::State& state) {
  CommandGetMessages command(fullProcessor());
  const JsonValue request = parseJson(R"({"req":"getMessages","data":{"id":0,"timestamp":0}})");
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string json = command.replyText(request);
    bytes = json.size();
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["replies_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["reply_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_GetMessagesReplyOfAFullList)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The same reply built the plain way, for comparison: every message's object
// made with toJson and the whole reply document written by jsonText.
void BM_GetMessagesReplyWrittenAsTree(benchmark::State& state) {
  const MessageProcessor& processor = fullProcessor();
  std::size_t bytes = 0;
  for (auto _ : state) {
    JsonValue reply = {{"status", "OK"}};
    for (const auto& entry : processor.getRecentMessages(0, 0)) {
      JsonValue& object = reply["messages"]["msg" + std::to_string(entry.index)];
      toJson(*entry.message, object, processor.labelDictionary(), processor.aircraftInfoCache().get());
    }
    reply["message"] = "OK";
    bytes = jsonText(reply).size();
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["replies_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["reply_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_GetMessagesReplyWrittenAsTree)->Unit(benchmark::kMicrosecond)->UseRealTime();

// One client asking again and again on a kept-alive connection: range(0) 0
// for the getFreq JSON request, 1 for the embedded jQuery file (87 kB).
void BM_KeptAliveRequests(benchmark::State& state) {
  setLogThreshold(ERROR);
  WebServer server;
  server.setEmbeddedFiles(EmbeddedFileTable::instance());
  server.registerCommand(std::make_shared<CommandGetFreq>(std::vector<int32_t>{131550000, 131725000}));
  server.start(0);
  HttpTestClient client(server.port());
  const std::string body = R"({"req":"getFreq"})";
  const std::string request =
      state.range(0) == 0
          ? "POST /json HTTP/1.1\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body
          : "GET /js/jquery-3.3.1.min.js HTTP/1.1\r\n\r\n";
  std::size_t bytes = 0;
  for (auto _ : state) {
    client.send(request);
    const auto response = client.read();
    if (!response || response->code != 200) {
      state.SkipWithError("no answer");
      break;
    }
    bytes += response->body.size();
  }
  state.counters["requests_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["MB_per_s"] = benchmark::Counter(static_cast<double>(bytes) / 1e6, benchmark::Counter::kIsRate);
  server.stop();
}
BENCHMARK(BM_KeptAliveRequests)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Replies each client of a many-clients run asks for per iteration.
constexpr int kRepliesPerClient = 40;

// The page's first getMessages request: every recent message.
std::string fullGetMessagesRequest() {
  const std::string body = R"({"req":"getMessages","data":{"id":0,"timestamp":0}})";
  return "POST /json HTTP/1.1\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Latency percentiles and rate over all replies of a many-clients run.
void reportLatencies(benchmark::State& state, std::vector<double>& latenciesMs, std::size_t replies,
                     double seconds, std::size_t replyBytes) {
  std::sort(latenciesMs.begin(), latenciesMs.end());
  const auto percentile = [&](double p) {
    if (latenciesMs.empty()) return 0.0;
    return latenciesMs[static_cast<std::size_t>(p * static_cast<double>(latenciesMs.size() - 1))];
  };
  state.counters["replies_per_s"] = seconds > 0 ? static_cast<double>(replies) / seconds : 0.0;
  state.counters["p50_ms"] = percentile(0.50);
  state.counters["p99_ms"] = percentile(0.99);
  state.counters["p90_ms"] = percentile(0.90);
  state.counters["p95_ms"] = percentile(0.95);
  state.counters["p999_ms"] = percentile(0.999);
  state.counters["max_ms"] = percentile(1.0);
  state.counters["reply_bytes"] = static_cast<double>(replyBytes);
}


// `range(0)` clients, each on its own kept-alive connection, ask for the
// full getMessages reply (all 100 recent messages with aircraft data) again
// as soon as the last answer arrived. One iteration is 40 replies per client;
// the counters give replies per second and the latency percentiles over all
// replies of the run.
void BM_GetMessagesManyClients(benchmark::State& state) {
  setLogThreshold(ERROR);
  WebServer server;
  server.registerCommand(std::make_shared<CommandGetMessages>(fullProcessor()));
  server.start(0);
  const int clients = static_cast<int>(state.range(0));
  const std::string request = fullGetMessagesRequest();
  std::vector<std::unique_ptr<HttpTestClient>> connections;
  for (int i = 0; i < clients; ++i) connections.push_back(std::make_unique<HttpTestClient>(server.port()));

  // One untimed round first: every connection accepted and every stored
  // message text written before the clock runs.
  for (auto& c : connections) {
    c->send(request);
    if (!c->read()) state.SkipWithError("no answer");
  }
  std::vector<double> latenciesMs;
  std::size_t replies = 0;
  std::size_t replyBytes = 0;
  double seconds = 0;
  std::atomic<bool> failed{false};
  for (auto _ : state) {
    std::vector<std::vector<double>> perClient(static_cast<std::size_t>(clients));
    std::vector<std::thread> threads;
    const auto start = std::chrono::steady_clock::now();
    for (int c = 0; c < clients; ++c) {
      threads.emplace_back([&, c] {
        HttpTestClient& client = *connections[static_cast<std::size_t>(c)];
        for (int i = 0; i < kRepliesPerClient && !failed; ++i) {
          const auto sent = std::chrono::steady_clock::now();
          client.send(request);
          const auto response = client.read();
          if (!response || response->code != 200) {
            failed = true;
            return;
          }
          if (c == 0) replyBytes = response->body.size();
          perClient[static_cast<std::size_t>(c)].push_back(
              std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - sent).count());
        }
      });
    }
    for (auto& t : threads) t.join();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    for (const auto& l : perClient) latenciesMs.insert(latenciesMs.end(), l.begin(), l.end());
    replies += static_cast<std::size_t>(clients) * kRepliesPerClient;
    if (failed) {
      state.SkipWithError("no answer");
      break;
    }
  }
  reportLatencies(state, latenciesMs, replies, seconds, replyBytes);
  connections.clear();
  server.stop();
}
BENCHMARK(BM_GetMessagesManyClients)->Arg(50)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// One kept-alive client of the event-loop variant: sends the request, reads
// the head up to the blank line, then the body by its Content-Length, and
// starts over until it has its replies.
class LoopClient : public std::enable_shared_from_this<LoopClient> {
 public:
  LoopClient(boost::asio::io_context& io, uint16_t port, const std::string& request, int replies,
             std::vector<double>& latenciesMs, bool& failed)
      : socket_(io), request_(request), remaining_(replies), latenciesMs_(latenciesMs), failed_(failed) {
    socket_.connect({boost::asio::ip::address_v4::loopback(), port});
    socket_.set_option(boost::asio::ip::tcp::no_delay(true));
  }

  void start(int replies) {
    remaining_ = replies;
    send();
  }
  std::size_t replyBytes() const { return replyBytes_; }

 private:
  void send() {
    if (remaining_ == 0 || failed_) return;
    sent_ = std::chrono::steady_clock::now();
    boost::asio::async_write(socket_, boost::asio::buffer(request_),
                             [self = shared_from_this()](boost::system::error_code ec, std::size_t) {
                               if (ec) return self->fail();
                               self->readHead();
                             });
  }
  void readHead() {
    boost::asio::async_read_until(socket_, buffer_, "\r\n\r\n",
                                  [self = shared_from_this()](boost::system::error_code ec, std::size_t headBytes) {
                                    if (ec) return self->fail();
                                    self->readBody(headBytes);
                                  });
  }
  void readBody(std::size_t headBytes) {
    const std::string head(boost::asio::buffers_begin(buffer_.data()),
                           boost::asio::buffers_begin(buffer_.data()) + static_cast<std::ptrdiff_t>(headBytes));
    buffer_.consume(headBytes);
    const auto at = head.find("Content-Length: ");
    if (head.compare(0, 12, "HTTP/1.1 200") != 0 || at == std::string::npos) return fail();
    const std::size_t length = std::stoul(head.substr(at + 16));
    const std::size_t have = std::min(length, buffer_.size());
    boost::asio::async_read(socket_, buffer_, boost::asio::transfer_exactly(length - have),
                            [self = shared_from_this(), length](boost::system::error_code ec, std::size_t) {
                              if (ec) return self->fail();
                              self->buffer_.consume(length);
                              self->replyBytes_ = length;
                              self->latenciesMs_.push_back(std::chrono::duration<double, std::milli>(
                                                               std::chrono::steady_clock::now() - self->sent_)
                                                               .count());
                              --self->remaining_;
                              self->send();
                            });
  }
  void fail() { failed_ = true; }

  boost::asio::ip::tcp::socket socket_;
  const std::string& request_;
  boost::asio::streambuf buffer_;
  int remaining_;
  std::vector<double>& latenciesMs_;
  bool& failed_;
  std::chrono::steady_clock::time_point sent_;
  std::size_t replyBytes_ = 0;
};

// The same load as BM_GetMessagesManyClients, but all `range(0)` kept-alive
// clients run on one thread's event loop, as load generators such as wrk
// do: the percentiles then measure the server's queueing, not how 50 client
// threads share the processor with it. Pin the process to one core with
// `taskset -c 1` to have server and clients share a single core.
void BM_GetMessagesManyClientsOneLoop(benchmark::State& state) {
  setLogThreshold(ERROR);
  WebServer server;
  server.registerCommand(std::make_shared<CommandGetMessages>(fullProcessor()));
  server.start(0);
  const int clients = static_cast<int>(state.range(0));
  const std::string request = fullGetMessagesRequest();
  boost::asio::io_context io;
  std::vector<double> latenciesMs;
  bool failed = false;
  std::vector<std::shared_ptr<LoopClient>> connections;
  for (int i = 0; i < clients; ++i) {
    connections.push_back(
        std::make_shared<LoopClient>(io, server.port(), request, kRepliesPerClient, latenciesMs, failed));
  }
  // One untimed round first: every connection accepted and every stored
  // message text written before the clock runs.
  const auto firstRound = std::chrono::steady_clock::now();
  for (auto& c : connections) c->start(1);
  io.run();
  state.counters["first_round_ms"] =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - firstRound).count();
  latenciesMs.clear();
  std::size_t replies = 0;
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (auto& c : connections) c->start(kRepliesPerClient);
    io.restart();
    io.run();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    replies += static_cast<std::size_t>(clients) * kRepliesPerClient;
    if (failed) {
      state.SkipWithError("no answer");
      break;
    }
  }
  reportLatencies(state, latenciesMs, replies, seconds, connections.front()->replyBytes());
  connections.clear();
  server.stop();
}
BENCHMARK(BM_GetMessagesManyClientsOneLoop)->Arg(50)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
