// The port of a "listening on port N" log line, as the end-to-end tests and
// the in-process tests of servers read it.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>

#include "ListeningPort.h"
#include "LogCapture.h"

namespace {

struct PortCase {
  std::string text;
  std::optional<uint16_t> port;
};

TEST(ListeningPort, OnlyACompleteLineWithThePrefixCounts) {
  const std::string prefix = "outServer(SBS:0) ";
  const PortCase cases[] = {
      {"INFO     outServer(SBS:0) listening on port 40123\n", 40123},
      // The number may still be arriving: a line without its newline is not read.
      {"INFO     outServer(SBS:0) listening on port 4", std::nullopt},
      {"INFO     inServer(SBS:0) listening on port 30000\n", std::nullopt},
      {"INFO     inServer(SBS:0) listening on port 30000\nINFO     outServer(SBS:0) listening on port 30001\n",
       30001},
      {"INFO     outServer(SBS:0) listening on port 70000\n", 0},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(listeningPort(c.text, prefix), c.port) << c.text;
}

TEST(ListeningPort, LogCaptureWaitsForTheLineFromAnotherThread) {
  LogCapture log(INFO);
  std::thread server([] { writeLog(INFO, "Web server listening on port 8123"); });
  EXPECT_EQ(log.waitForListeningPort("Web server "), 8123);
  server.join();
}

}  // namespace
