/*
 * Runs the kestrix program as a child process, with an SBS input server and the web server on
 * ports the system picks, and drives both over loopback TCP. SetUp writes a silhouette image into
 * a temporary directory, starts the program and reads both ports from its log; TearDown sends
 * SIGINT and requires exit code 0. feed pushes SBS records into the input port, get sends one raw
 * HTTP request per connection, and json posts a body to /json and parses the answer. The limits
 * test starts a program of its own.
 */
#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>

#include <nlohmann/json.hpp>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "HttpTestClient.h"
#include "Subprocess.h"
#include "TempDir.h"

using namespace std::chrono_literals;
using boost::asio::ip::tcp;
using Json = nlohmann::ordered_json;
namespace fs = std::filesystem;

namespace {

// A 2x2 24-bit BMP.
std::string smallBmp() {
  // 54 header bytes plus 16 zero bytes: two rows of two 3-byte pixels, each row padded to 8 bytes.
  std::string bmp(54 + 16, '\0');
  bmp[0] = 'B';
  bmp[1] = 'M';
  bmp[10] = 54;
  bmp[18] = 2;
  bmp[22] = 2;
  bmp[28] = 24;
  return bmp;
}

std::string sbs(const std::string& addr, const std::string& text) {
  // Fixed frequency 131.550 and label H1; only the address and the text vary between records.
  return "2019-Mar-07,13:05:09,131.550,2," + addr + ",\x15,H1,5,M01A,BA0123," + text + "\r\n";
}

class WebEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    // Written before the program starts, so the image is there from the first request.
    fs::create_directories(work.file("silhouettes"));
    std::ofstream(work.file("silhouettes/A320.bmp"), std::ios::binary) << smallBmp();
    // Port 0 for both servers lets the system pick free ports, which are then read back from the
    // program's log.
    program = std::make_unique<Subprocess>(
        std::vector<std::string>{Subprocess::buildPath("kestrix"), "--inServer", "sbs:0", "--http-port", "0",
                                 "--silhouettes", work.file("silhouettes")},
        Subprocess::Env{{"LD_LIBRARY_PATH", Subprocess::buildPath("replay")}, {"RTLSDR_REPLAY_FILE", ""}});
    // A result of 0 means no such line appeared in time; the assertion then prints what the
    // program wrote.
    webPort = program->waitForListeningPort("Web server ", 20s);
    ASSERT_NE(webPort, 0) << program->stdoutText();
    // Kept as text and converted back to a number in feed.
    feedPort = std::to_string(program->waitForListeningPort("inServer(SBS:0) ", 20s));
    ASSERT_NE(feedPort, "0") << program->stdoutText();
  }
  void TearDown() override {
    // The program must exit with code 0 within 20 s of SIGINT; otherwise both of its output
    // streams are printed.
    program->signal(SIGINT);
    EXPECT_EQ(program->wait(20s), 0) << program->stdoutText() << program->stderrText();
  }

  // Opens a fresh connection for each call and writes all the records in one go; the socket closes
  // when the function returns.
  void feed(const std::string& records) {
    boost::asio::io_context io;
    tcp::socket socket(io);
    socket.connect({boost::asio::ip::address_v4::loopback(), static_cast<uint16_t>(std::stoi(feedPort))});
    boost::asio::write(socket, boost::asio::buffer(records));
  }

  // Each request gets its own connection; a missing response records a failure and returns an
  // empty response, so the caller's checks fail without crashing.
  HttpTestResponse get(const std::string& path, const std::string& method = "GET") {
    HttpTestClient client(webPort);
    client.send(method + " " + path + " HTTP/1.1\r\nHost: localhost\r\n\r\n");
    auto r = client.read(method == "HEAD");
    EXPECT_TRUE(r) << path;
    return r ? *r : HttpTestResponse{};
  }

  // Content-Length is the exact body size; Json::parse throws if the reply is not JSON.
  Json json(const std::string& body) {
    HttpTestClient client(webPort);
    client.send("POST /json HTTP/1.1\r\nContent-Type: application/json\r\nContent-Length: " +
                std::to_string(body.size()) + "\r\n\r\n" + body);
    const auto r = client.read();
    if (!r) {
      ADD_FAILURE() << "no answer to " << body;
      return {};
    }
    EXPECT_EQ(*r->header("Content-Type"), "application/json");
    return Json::parse(r->body);
  }

  // Declared before program, so it is destroyed after the child's handle and the silhouette
  // directory outlives the program.
  TempDir work{"kx-web-e2e"};
  std::string feedPort;
  uint16_t webPort = 0;
  std::unique_ptr<Subprocess> program;
};

}  // namespace

TEST_F(WebEndToEnd, ServesThePageItsFilesAndImages) {
  // "/" and "/index.html" must give the same page.
  const auto page = get("/");
  EXPECT_EQ(page.code, 200);
  EXPECT_EQ(*page.header("Content-Type"), "text/html");
  EXPECT_NE(page.body.find("<title>Kestrix</title>"), std::string::npos);
  EXPECT_EQ(get("/index.html").body, page.body);

  const auto script = get("/js/rpc.js");
  EXPECT_EQ(*script.header("Content-Type"), "application/x-javascript");
  EXPECT_NE(script.body.find("RpcCall"), std::string::npos);
  const auto flag = get("/img/flags/Canada.bmp");
  EXPECT_EQ(*flag.header("Content-Type"), "text/plain");
  EXPECT_EQ(flag.body.substr(0, 2), "BM");
  EXPECT_EQ(get("/index.html", "POST").body, "Not found");

  // The BMP written in SetUp comes back as PNG; substr(1, 3) skips the first byte of the PNG
  // signature.
  const auto silhouette = get("/img/silhouettes/A320.bmp");
  EXPECT_EQ(*silhouette.header("Content-Type"), "image/png");
  EXPECT_EQ(silhouette.body.substr(1, 3), "PNG");
  EXPECT_EQ(get("/img/silhouettes/B744.bmp").body, "Not found");
  // No pictures directory was given, so a picture gets a full 404 status line and body instead of
  // the plain Not found used above.
  const auto noPictures = get("/img/pics/G-EUPJ.jpg");
  EXPECT_EQ(noPictures.statusLine, "HTTP/1.1 404 Not Found");
  EXPECT_EQ(noPictures.body, "404 Not Found\n");
}

TEST_F(WebEndToEnd, TheJsonApiShowsWhatTheReceiverTookIn) {
  // Two records from G-EUPJ and one from N777, sent in that order.
  feed(sbs("G-EUPJ", "FIRST REPORT") + sbs("G-EUPJ", "SECOND REPORT") + sbs("N777", "OTHER AIRCRAFT"));
  // Waiting for the last text in the program's output means the records have arrived before the
  // API is asked.
  ASSERT_TRUE(program->waitForStdout("OTHER AIRCRAFT", 20s)) << program->stdoutText();

  const Json all = json(R"({"req":"getMessages","data":{}})");
  EXPECT_EQ(all["status"], "OK");
  const Json& messages = all["messages"];
  // msg0 is the newest message and the numbers count back from it, so the first report is msg2.
  EXPECT_EQ(messages["msg0"]["text"], "OTHER AIRCRAFT");
  EXPECT_EQ(messages["msg2"]["text"], "FIRST REPORT");
  EXPECT_EQ(messages["msg2"]["source"], "NET");
  EXPECT_EQ(messages["msg2"]["freq"], 131550000);
  EXPECT_EQ(messages["msg2"]["acknowledged"], false);
  // Asking with msg1's timestamp and id returns only what came after it, here the N777 message
  // alone.
  const Json newer = json(Json{{"req", "getMessages"},
                               {"data", {{"timestamp", messages["msg1"]["timestamp"]}, {"id", messages["msg1"]["id"]}}}}
                              .dump());
  ASSERT_EQ(newer["messages"].size(), 1u);
  EXPECT_EQ(newer["messages"]["msg0"]["text"], "OTHER AIRCRAFT");

  const Json aircraft = json(R"({"req":"getAircrafts","data":{"query":"list","offset":0,"count":20}})");
  EXPECT_EQ(aircraft["total"], 2);
  // total counts aircraft, not messages: G-EUPJ sent two and N777 one.
  for (const Json& entry : aircraft["data"]) EXPECT_EQ(entry["msgs"], entry["regno"] == "G-EUPJ" ? 2 : 1) << entry;
  const Json history = json(R"({"req":"getAircraftMessages","data":{"addr":"G-EUPJ","timestamp":0}})");
  EXPECT_EQ(history["status"], "OK");
  EXPECT_EQ(history["messages"].size(), 2u);
  // An unknown address gives an empty array, not an error.
  EXPECT_EQ(json(R"({"req":"getAircraftMessages","data":{"addr":"NOBODY","timestamp":0}})")["messages"],
            Json::array());

  const Json config = json(R"({"req":"getConfig"})");
  EXPECT_EQ(config["version"], "v.20181201");
  EXPECT_EQ(config["localPicturesUrl"], "/img/pics/");
  EXPECT_EQ(json(R"({"req":"getFreq"})")["message"], "OK");
  EXPECT_EQ(json(R"({"req":"getInfo","data":{"api":"weather","query":"EGLL"}})")["message"],
            "Incorrect request type");
  // Malformed JSON still gets a JSON answer, with the error in message.
  EXPECT_EQ(json("{")["message"], "Can't parse json");
}

// --http-max-connections reaches the server: with a limit of one, a second
// client is answered 503 and closed while the first is served on.
TEST(WebEndToEndLimits, ConnectionsBeyondTheOptionsLimitGet503) {
  // Starts its own program rather than using the fixture so it can pass --http-max-connections 1.
  Subprocess program(
      {Subprocess::buildPath("kestrix"), "--inServer", "sbs:0", "--http-port", "0", "--http-max-connections", "1"},
      Subprocess::Env{{"LD_LIBRARY_PATH", Subprocess::buildPath("replay")}, {"RTLSDR_REPLAY_FILE", ""}});
  const uint16_t port = program.waitForListeningPort("Web server ", 20s);
  ASSERT_NE(port, 0) << program.stdoutText();
  HttpTestClient first(port);
  // The first connection stays open after its answer and holds the only slot.
  first.send("GET /js/rpc.js HTTP/1.1\r\n\r\n");
  const auto served = first.read();
  ASSERT_TRUE(served);
  EXPECT_EQ(served->code, 200);

  HttpTestClient second(port);
  // The second client sends nothing; the 503 comes unasked and the server closes the connection.
  const auto refused = second.read();
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->code, 503);
  EXPECT_TRUE(second.closedByServer());

  // The first connection is still served after the refusal.
  first.send("GET /js/rpc.js HTTP/1.1\r\n\r\n");
  ASSERT_TRUE(first.read());
  program.signal(SIGINT);
  EXPECT_EQ(program.wait(20s), 0) << program.stdoutText() << program.stderrText();
}
