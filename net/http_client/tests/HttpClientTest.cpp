#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>

#include <future>
#include <thread>

#include "HttpClient.h"
#include "HttpClientSync.h"
#include "HttpUrl.h"
#include "RefusingPort.h"
#include "ScriptedLookup.h"

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

// Accepts one connection on a free loopback port, records the request head,
// then answers with `reply` (or keeps silent while `silent` is set) and
// closes.
class OneShotServer {
 public:
  explicit OneShotServer(std::string reply, bool silent = false)
      : acceptor_(io_, {asio::ip::address_v4::loopback(), 0}) {
    port_ = acceptor_.local_endpoint().port();
    thread_ = std::thread([this, reply = std::move(reply), silent] {
      tcp::socket socket(io_);
      boost::system::error_code ec;
      acceptor_.accept(socket, ec);
      if (ec) return;
      asio::streambuf head;
      asio::read_until(socket, head, "\r\n\r\n", ec);
      request_.set_value(std::string(asio::buffers_begin(head.data()), asio::buffers_end(head.data())));
      if (silent) {
        char byte;
        socket.read_some(asio::buffer(&byte, 1), ec);  // until the client gives up
        return;
      }
      asio::write(socket, asio::buffer(reply), ec);
      socket.shutdown(tcp::socket::shutdown_both, ec);
    });
  }
  ~OneShotServer() {
    boost::system::error_code ignored;
    acceptor_.close(ignored);
    thread_.join();
  }
  uint16_t port() const { return port_; }
  std::string request() { return request_.get_future().get(); }

 private:
  asio::io_context io_;
  tcp::acceptor acceptor_;
  uint16_t port_ = 0;
  std::promise<std::string> request_;
  std::thread thread_;
};

}  // namespace

TEST(HttpUrlTest, PartsAndRejections) {
  const auto bare = parseHttpUrl("http://vrs.local");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->host, "vrs.local");
  EXPECT_EQ(bare->port, 80);
  EXPECT_EQ(bare->path, "/");
  const auto full = parseHttpUrl("http://me:s3:cret@vrs.local:8080/VirtualRadar/AircraftList.json?trFmt=f");
  ASSERT_TRUE(full);
  EXPECT_EQ(full->user, "me");
  EXPECT_EQ(full->password, "s3:cret");
  EXPECT_EQ(full->port, 8080);
  EXPECT_EQ(full->path, "/VirtualRadar/AircraftList.json?trFmt=f");
  const auto at = parseHttpUrl("http://host/pics/a@b.jpg");
  ASSERT_TRUE(at);
  EXPECT_EQ(at->host, "host");  // an '@' in the path is not a user name
  EXPECT_EQ(at->path, "/pics/a@b.jpg");

  for (const char* bad : {"http://", "https://host/", "ftp://host", "HTTP://host", "http://user@host/",
                          "http://host:0/", "http://host:/", "http://host:65536/", "http://host:8o/", "http://:80/",
                          "http://user:pw@/x"}) {
    EXPECT_FALSE(parseHttpUrl(bad)) << bad;
  }
}

TEST(HttpUrlTest, Base64WithPadding) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"user:pass", "dXNlcjpwYXNz"}};
  for (const auto& [in, out] : cases) EXPECT_EQ(base64Encode(in), out) << in;
}

TEST(HttpClientSyncTest, RequestBytesAndBody) {
  OneShotServer server("HTTP/1.0 200 OK\r\nContent-Type : text/plain \r\nX-Empty:\r\n\r\nhello\r\nworld");
  auto client = std::make_shared<HttpClientSync>();
  ASSERT_TRUE(client->request("http://127.0.0.1:" + std::to_string(server.port()), false)) << client->lastError();
  EXPECT_EQ(server.request(),
            "GET / HTTP/1.0\r\nHost: 127.0.0.1\r\nAccept: */*\r\nAccept-Encoding: gzip;q=0,deflate;q=0\r\n"
            "Connection: close\r\n\r\n");
  EXPECT_EQ(client->body(), "hello\r\nworld");
  EXPECT_EQ(client->responseHeaders().at("Content-Type"), "text/plain");
  EXPECT_EQ(client->responseHeaders().at("X-Empty"), "");
}

TEST(HttpClientSyncTest, CredentialsAndCompressionAreAnnounced) {
  OneShotServer server("HTTP/1.1 200 OK\r\n\r\n");
  auto client = std::make_shared<HttpClientSync>();
  ASSERT_TRUE(client->request("http://user:pass@127.0.0.1:" + std::to_string(server.port()) + "/a/b?c=d", true));
  EXPECT_EQ(server.request(),
            "GET /a/b?c=d HTTP/1.0\r\nHost: 127.0.0.1\r\nAccept: */*\r\nAccept-Encoding: gzip,deflate\r\n"
            "Authorization: Basic dXNlcjpwYXNz\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(client->body(), "");  // closed right after the headers
}

TEST(HttpClientSyncTest, FailuresAreReportedWithTheirText) {
  struct Case {
    std::string reply;
    std::string error;
  };
  const Case cases[] = {
      {"HTTP/1.0 404 Not Found\r\n\r\nnothing", "HTTP response code: 404"},
      {"ICY 200 OK\r\n\r\n", "Invalid HTTP response ICY"},
      {"", "Read error End of file"},
  };
  for (const Case& c : cases) {
    OneShotServer server(c.reply);
    auto client = std::make_shared<HttpClientSync>();
    EXPECT_FALSE(client->request("http://127.0.0.1:" + std::to_string(server.port()) + "/x", false));
    EXPECT_EQ(client->lastError(), c.error);
    EXPECT_EQ(client->body(), "");
  }

  auto client = std::make_shared<HttpClientSync>();
  EXPECT_FALSE(client->request("http://user@127.0.0.1/", false));
  EXPECT_EQ(client->lastError(), "Unable parse url");

  const RefusingPort refusing;
  const std::string port = std::to_string(refusing.port());
  EXPECT_FALSE(client->request("http://127.0.0.1:" + port + "/", false));
  EXPECT_EQ(client->lastError(), "Connect host 127.0.0.1:" + port + " error Connection refused");
}

TEST(HttpClientSyncTest, SilentServerEndsInATimeoutInsteadOfBlocking) {
  OneShotServer server("", true);
  HttpClient::Timeouts timeouts;
  timeouts.io = std::chrono::milliseconds(200);
  auto client = std::make_shared<HttpClientSync>(timeouts);
  const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/";
  EXPECT_FALSE(client->request(url, false));
  EXPECT_EQ(client->lastError(), "Read timeout url " + url);
}

TEST(HttpClientTest, SecondStartWhileRunningIsRefused) {
  struct Recorder : HttpResponseHandler {
    std::vector<std::string> events;
    void onResponse(HttpClient&) override { events.push_back("response"); }
    void onError(HttpClient&, const std::string& error) override { events.push_back(error); }
  };
  OneShotServer server("HTTP/1.0 200 OK\r\n\r\nbody");
  asio::io_context io;
  auto recorder = std::make_shared<Recorder>();
  auto client = std::make_shared<HttpClient>(io);
  client->setHandler(recorder);
  const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/";
  client->start(url);
  client->start(url);
  io.run();
  EXPECT_EQ(recorder->events, (std::vector<std::string>{"Already started", "response"}));
  EXPECT_EQ(client->body(), "body");
}

TEST(HttpClientSyncTest, AnswersBeyondTheLimitsAreRefusedInsteadOfBuffered) {
  struct Case {
    std::string reply;
    std::string error;
  };
  const std::string body(1025, 'x');
  const Case cases[] = {
      {"HTTP/1.0 200 OK\r\n\r\n" + body, "Response body larger than 1024 bytes"},
      // Refused on the announced length alone.
      {"HTTP/1.0 200 OK\r\nContent-Length: 1025\r\n\r\n", "Response body larger than 1024 bytes"},
      {"HTTP/1.0 200 OK\r\nContent-Length: 99999999999999999999999\r\n\r\n", "Response body larger than 1024 bytes"},
      {"HTTP/1.0 200 OK\r\nX-Long: " + std::string(HttpClient::kMaxHeadBytes, 'h') + "\r\n\r\n",
       "Response head larger than 65536 bytes"},
  };
  for (const Case& c : cases) {
    OneShotServer server(c.reply);
    auto client = std::make_shared<HttpClientSync>(HttpClient::Timeouts{}, 1024);
    EXPECT_FALSE(client->request("http://127.0.0.1:" + std::to_string(server.port()) + "/", false));
    EXPECT_EQ(client->lastError(), c.error);
    EXPECT_EQ(client->body(), "");
  }
  OneShotServer exact("HTTP/1.0 200 OK\r\n\r\n" + body.substr(1));
  auto client = std::make_shared<HttpClientSync>(HttpClient::Timeouts{}, 1024);
  ASSERT_TRUE(client->request("http://127.0.0.1:" + std::to_string(exact.port()) + "/", false));
  EXPECT_EQ(client->body().size(), 1024u);
}

TEST(HttpClientSyncTest, CancelEndsARequestWaitingOnASilentServer) {
  OneShotServer server("", true);
  HttpClient::Timeouts timeouts;
  timeouts.io = std::chrono::hours(1);
  auto client = std::make_shared<HttpClientSync>(timeouts);
  std::promise<bool> result;
  const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/";
  std::thread caller([&] { result.set_value(client->request(url, false)); });
  server.request();  // the request has reached the server, which never answers
  client->cancel();
  EXPECT_FALSE(result.get_future().get());
  caller.join();
  EXPECT_EQ(client->lastError(), "Cancelled");
  EXPECT_FALSE(client->request("http://127.0.0.1:1/", false));  // later requests are refused at once
  EXPECT_EQ(client->lastError(), "Cancelled");
}

namespace {

struct Recorder : HttpResponseHandler {
  std::vector<std::string> events;
  void onResponse(HttpClient& client) override { events.push_back("response " + client.body()); }
  void onError(HttpClient&, const std::string& error) override { events.push_back(error); }
};

}  // namespace

TEST(HttpClientTest, EveryAddressOfTheHostIsTriedAndResolveFailuresKeepTheirTexts) {
  OneShotServer server("HTTP/1.0 200 OK\r\n\r\nbody");  // 127.0.0.1 only
  const std::string port = std::to_string(server.port());
  // The same port on ::1, bound but not listening: it refuses.
  asio::io_context holder;
  tcp::socket refusing(holder, tcp::v6());
  boost::system::error_code bindError;
  refusing.bind({asio::ip::address_v6::loopback(), server.port()}, bindError);
  ASSERT_FALSE(bindError) << "[::1]:" << port << " is taken: " << bindError.message();

  struct Case {
    ScriptedLookup::Answer answer;
    std::string event;
  };
  const Case cases[] = {
      {ScriptedLookup::addresses({"::1", "127.0.0.1"}), "response body"},
      {ScriptedLookup::failure(asio::error::host_not_found),
       "Can't resolve host web.example Host not found (authoritative)"},
      {ScriptedLookup::silence(), "Resolve host web.example timeout"},
  };
  for (const Case& c : cases) {
    const ScriptedLookup lookup({c.answer});
    HttpClient::Timeouts timeouts;
    // Only the silent lookup is meant to meet the limit.
    if (c.answer.silent) timeouts.resolve = std::chrono::milliseconds(20);
    asio::io_context io;
    auto recorder = std::make_shared<Recorder>();
    auto client = std::make_shared<HttpClient>(io, timeouts, lookup.function());
    client->setHandler(recorder);
    client->start("http://web.example:" + port + "/");
    io.run_for(std::chrono::seconds(30));
    EXPECT_TRUE(io.stopped());
    EXPECT_EQ(recorder->events, std::vector<std::string>{c.event});
  }
}
