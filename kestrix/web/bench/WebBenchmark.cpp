// What the page's polling costs the program: building the getMessages reply
// from a full recent list, and answering requests on one kept-alive
// connection through the real server (loopback, one client).
#include <benchmark/benchmark.h>

#include <boost/property_tree/json_parser.hpp>

#include <memory>
#include <sstream>
#include <string>

#include "CommandGetFreq.h"
#include "CommandGetMessages.h"
#include "EmbeddedFileTable.h"
#include "HttpTestClient.h"
#include "Log.h"
#include "Message.h"
#include "MessageProcessor.h"
#include "WebServer.h"

namespace {

using boost::property_tree::ptree;

// A processor whose recent list is full of typical downlinks.
MessageProcessor& fullProcessor() {
  // Built once and never freed, so every run shares the same 100-message list; the log threshold
  // is raised first so that only errors are logged while it fills.
  static MessageProcessor* processor = [] {
    setLogThreshold(ERROR);
    auto* p = new MessageProcessor(nullptr);
    // Console output goes to a static string stream that outlives the processor and keeps the
    // benchmark's own output clear.
    static std::ostringstream console;
    p->setConsoleStream(&console);
    for (int i = 0; i < 100; ++i) {
      Message m;
      // i % 26 and i % 10 cycle the addresses and block ids, and each message's time is one second
      // after the last.
      m.addr = ".G-EUP" + std::string(1, static_cast<char>('A' + i % 26));
      m.mode = '2';
      m.label = "H1";
      m.blockid = static_cast<char>('0' + i % 10);
      m.ack = Message::kNak;
      m.msgno = "M" + std::to_string(10 + i) + "A";
      m.flightid = "BA0" + std::to_string(100 + i);
      m.freq = 131550000;
      m.direction = 1;
      m.text = "/FMS POS N5012.3W00431.0 ALT 37000 SPD 0460 FUEL 0123 ETA 1432 TEXT " + std::to_string(i);
      p->processMessage(1700000000 + static_cast<uint32_t>(i), m);
    }
    p->stop();
    return p;
  }();
  return *processor;
}

void BM_GetMessagesReplyOfAFullList(benchmark::State& state) {
  CommandGetMessages command(fullProcessor());
  // Parsed once, outside the timed loop, so only execute and the JSON write are measured.
  std::istringstream in(R"({"req":"getMessages","data":{"id":0,"timestamp":0}})");
  ptree request;
  boost::property_tree::read_json(in, request);
  std::size_t bytes = 0;
  for (auto _ : state) {
    ptree reply;
    reply.put("status", "OK");
    command.execute(nullptr, request, reply);
    std::ostringstream json;
    boost::property_tree::write_json(json, reply);
    bytes = json.str().size();
    benchmark::DoNotOptimize(bytes);
  }
  // kIsRate divides by the elapsed time, giving replies per second; reply_bytes is the size of the
  // last reply built.
  state.counters["replies_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["reply_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_GetMessagesReplyOfAFullList)->Unit(benchmark::kMicrosecond)->UseRealTime();

// One client asking again and again on a kept-alive connection: range(0) 0
// for the getFreq JSON request, 1 for the embedded jQuery file (87 kB).
void BM_KeptAliveRequests(benchmark::State& state) {
  setLogThreshold(ERROR);
  WebServer server;
  server.setEmbeddedFiles(EmbeddedFileTable::instance());
  server.registerCommand(std::make_shared<CommandGetFreq>(std::vector<int32_t>{131550000, 131725000}));
  // Port 0 lets the system choose; port() then gives the client the bound one.
  server.start(0);
  HttpTestClient client(server.port());
  const std::string body = R"({"req":"getFreq"})";
  // range(0) picks the request: a POST with an exact Content-Length, or a bare GET of the embedded
  // jQuery file, sent unchanged on the same connection in every iteration.
  const std::string request =
      state.range(0) == 0
          ? "POST /json HTTP/1.1\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body
          : "GET /js/jquery-3.3.1.min.js HTTP/1.1\r\n\r\n";
  std::size_t bytes = 0;
  for (auto _ : state) {
    client.send(request);
    const auto response = client.read();
    // A missing or non-200 answer ends the run as an error, so a broken server is not timed.
    if (!response || response->code != 200) {
      state.SkipWithError("no answer");
      break;
    }
    bytes += response->body.size();
  }
  state.counters["requests_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  // Body bytes only, headers excluded; with kIsRate this becomes megabytes per second.
  state.counters["MB_per_s"] = benchmark::Counter(static_cast<double>(bytes) / 1e6, benchmark::Counter::kIsRate);
  server.stop();
}
BENCHMARK(BM_KeptAliveRequests)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
