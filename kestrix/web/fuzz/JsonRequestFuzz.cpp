// Arbitrary bytes as the body of a "/json" request: exactly one JSON answer
// with status 200 goes out whatever the body holds, and nothing crashes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "HttpConnection.h"
#include "JsonDispatcher.h"
#include "RequestData.h"

namespace {

// Reads the kinds of members the real commands read.
class ReadingCommand : public BaseJsonCommand {
 public:
  void execute(const std::shared_ptr<HttpRequest>&, const JsonValue& request, JsonValue& reply) override {
    const RequestData data(request);
    reply["query"] = data.text("query");
    reply["offset"] = data.optionalInteger("offset").value_or(-1);
    reply["timestamp"] = data.integer("timestamp");
  }
  const char* name() const override { return "getAircrafts"; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static JsonDispatcher dispatcher = [] {
    JsonDispatcher d;
    d.registerCommand(std::make_shared<ReadingCommand>());
    return d;
  }();
  static const HttpConnection::Services services;
  auto connection = std::make_shared<HttpConnection>(services);
  auto request = std::make_shared<HttpRequest>();
  request->method = "POST";
  request->uri = "/json";
  request->httpVersion = "1.1";
  request->body.assign(reinterpret_cast<const char*>(data), size);
  request->connection = connection;
  dispatcher.dispatch(request);
  const std::string out(connection->output());
  if (out.rfind("HTTP/1.1 200 OK\r\n", 0) != 0 || out.find("HTTP/1.1", 1) != std::string::npos) std::abort();
  return 0;
}
