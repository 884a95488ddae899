// TCP connects over every address of a host, on real loopback sockets (IPv6
// and IPv4); the name lookups are scripted.
#include <gtest/gtest.h>

#include <boost/asio/error.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>

#include <dirent.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ScriptedLookup.h"
#include "TcpConnect.h"

namespace asio = boost::asio;
using asio::ip::tcp;
using namespace std::chrono_literals;
using Step = TcpConnectHandlers::Step;

namespace {

// Counts the entries of /proc/self/fd; the extra entries (".", "..", the directory's own
// descriptor) are the same in every call, so two counts differ only by sockets left open. Returns
// 0 when the directory cannot be opened.
std::size_t openDescriptors() {
  std::size_t count = 0;
  if (DIR* dir = ::opendir("/proc/self/fd")) {
    while (::readdir(dir)) ++count;
    ::closedir(dir);
  }
  return count;
}

// One port number on both loopbacks: a listener on one, a socket bound but
// never listening (so it refuses) on the other.
class SplitPort {
 public:
  // Up to 50 tries: bind the refusing socket to a free port on one loopback, then try that same
  // port on the other one.
  explicit SplitPort(bool listenOnV4) {
    for (int tries = 0; tries < 50 && !port_; ++tries) {
      boost::system::error_code ec;
      // Assigning fresh objects closes the previous try's sockets.
      refusing_ = tcp::socket(io_);
      acceptor_ = tcp::acceptor(io_);
      const auto refusingAddress = listenOnV4 ? asio::ip::make_address("::1") : asio::ip::make_address("127.0.0.1");
      const auto listeningAddress = listenOnV4 ? asio::ip::make_address("127.0.0.1") : asio::ip::make_address("::1");
      refusing_.open(refusingAddress.is_v6() ? tcp::v6() : tcp::v4());
      // Bound but never listening: connections to this address are refused.
      refusing_.bind({refusingAddress, 0});
      const uint16_t port = refusing_.local_endpoint().port();
      acceptor_.open(listeningAddress.is_v6() ? tcp::v6() : tcp::v4());
      // The error-code form, so a port that is already taken on the other loopback leads to
      // another try instead of an exception.
      acceptor_.bind({listeningAddress, port}, ec);
      if (ec) continue;  // taken on the other loopback: another number
      acceptor_.listen();
      port_ = port;
    }
    if (!port_) throw std::runtime_error("SplitPort: no port free on both loopbacks");
  }
  uint16_t port() const { return port_; }

 private:
  asio::io_context io_;
  tcp::socket refusing_{io_};
  tcp::acceptor acceptor_{io_};
  uint16_t port_ = 0;
};

// What one attempt reported.
struct Report {
  std::vector<std::string> tried;
  std::optional<tcp::endpoint> connected;
  std::optional<Step> failedStep;
  boost::system::error_code error;
};

// The handlers capture report by reference, so report must outlive the attempt's run.
TcpConnectHandlers recordInto(Report& report) {
  TcpConnectHandlers handlers;
  handlers.trying = [&report](const tcp::endpoint& endpoint) {
    report.tried.push_back(endpoint.address().to_string());
  };
  handlers.connected = [&report](tcp::socket socket, const tcp::endpoint& endpoint) {
    EXPECT_TRUE(socket.is_open());
    // The socket handed over is open and connected to the endpoint that was reported.
    EXPECT_EQ(socket.remote_endpoint(), endpoint);
    report.connected = endpoint;
  };
  handlers.failed = [&report](Step step, const boost::system::error_code& error) {
    report.failedStep = step;
    report.error = error;
  };
  return handlers;
}

// Fails the test if the attempt still holds work after 30 s, then readies io for reuse.
void runToEnd(asio::io_context& io) {
  io.run_for(30s);
  EXPECT_TRUE(io.stopped()) << "the attempt never ended";
  io.restart();
}

}  // namespace

TEST(TcpConnectTest, EachAddressIsTriedInTurnUntilOneAccepts) {
  struct Case {
    bool listenOnV4;
    std::initializer_list<const char*> addresses;
    std::vector<std::string> tried;
  };
  const Case cases[] = {
      {true, {"::1", "127.0.0.1"}, {"::1", "127.0.0.1"}},
      {false, {"127.0.0.1", "::1"}, {"127.0.0.1", "::1"}},
      // The walk stops at the first that accepts.
      {true, {"127.0.0.1", "::1"}, {"127.0.0.1"}},
  };
  for (const Case& c : cases) {
    const SplitPort port(c.listenOnV4);
    const ScriptedLookup lookup({ScriptedLookup::addresses(c.addresses)});
    asio::io_context io;
    // A shared_ptr is needed because start() and connect() take weak_from_this() and
    // shared_from_this().
    auto connect = std::make_shared<TcpConnect>(io, lookup.function());
    Report report;
    // The host name only reaches the scripted lookup; the addresses come from the script.
    connect->start("localhost", port.port(), {}, recordInto(report));
    runToEnd(io);
    ASSERT_TRUE(report.connected) << report.error.message();
    // The connected address is the last one tried.
    EXPECT_EQ(report.connected->address().to_string(), c.tried.back());
    EXPECT_EQ(report.connected->port(), port.port());
    EXPECT_EQ(report.tried, c.tried);
    EXPECT_FALSE(report.failedStep);
  }
}

// Both addresses are the refusing ::1, so each is refused and the error of the last one is
// reported.
TEST(TcpConnectTest, WhenEveryAddressRefusesTheLastErrorIsReported) {
  const SplitPort port(true);  // refuses on ::1 only
  const ScriptedLookup lookup({ScriptedLookup::addresses({"::1", "::1"})});
  asio::io_context io;
  auto connect = std::make_shared<TcpConnect>(io, lookup.function());
  Report report;
  // Counted before start and after the run: the socket of the failed walk must be closed by the
  // end.
  const std::size_t descriptors = openDescriptors();
  connect->start("localhost", port.port(), {}, recordInto(report));
  runToEnd(io);
  EXPECT_FALSE(report.connected);
  EXPECT_EQ(report.tried.size(), 2u);
  ASSERT_EQ(report.failedStep, Step::Connect);
  EXPECT_EQ(report.error, asio::error::connection_refused);
  EXPECT_EQ(openDescriptors(), descriptors);
}

TEST(TcpConnectTest, ResolveFailuresAndTheResolveLimitAreReportedAsTheResolveStep) {
  struct Case {
    ScriptedLookup::Answer answer;
    boost::system::error_code error;
  };
  const Case cases[] = {
      {ScriptedLookup::failure(asio::error::host_not_found), asio::error::host_not_found},
      {ScriptedLookup::silence(), asio::error::timed_out},
  };
  for (const Case& c : cases) {
    const ScriptedLookup lookup({c.answer});
    asio::io_context io;
    auto connect = std::make_shared<TcpConnect>(io, lookup.function());
    Report report;
    // Only the silent lookup is meant to meet the limit.
    const auto limit = c.answer.silent ? 20ms : std::chrono::milliseconds(1h);
    connect->start("nowhere.example", 1, {limit, 1h}, recordInto(report));
    runToEnd(io);
    ASSERT_EQ(report.failedStep, Step::Resolve);
    EXPECT_EQ(report.error, c.error);
    EXPECT_TRUE(report.tried.empty());
  }
}

// A listener whose accept queue is full: further connection attempts hang.
class FullBacklog {
 public:
  // A backlog of 0 with one connection already made, so a later connect stays pending instead of
  // completing or being refused.
  FullBacklog() {
    acceptor_.open(tcp::v4());
    acceptor_.bind({asio::ip::address_v4::loopback(), 0});
    acceptor_.listen(0);
    filler_.connect(acceptor_.local_endpoint());
  }
  uint16_t port() const { return acceptor_.local_endpoint().port(); }

 private:
  asio::io_context io_;
  tcp::acceptor acceptor_{io_};
  tcp::socket filler_{io_};
};

TEST(TcpConnectTest, ConnectLimitEndsTheWalkAndClosesItsSocket) {
  const FullBacklog backlog;
  // Two identical addresses: if the limit were per address, the second one would also be tried.
  const ScriptedLookup lookup({ScriptedLookup::addresses({"127.0.0.1", "127.0.0.1"})});
  asio::io_context io;
  auto connect = std::make_shared<TcpConnect>(io, lookup.function());
  Report report;
  const std::size_t descriptors = openDescriptors();
  // Resolve limit one hour, connect limit 30 ms.
  connect->start("localhost", backlog.port(), {1h, 30ms}, recordInto(report));
  runToEnd(io);
  ASSERT_EQ(report.failedStep, Step::Connect);
  EXPECT_EQ(report.error, asio::error::timed_out);
  EXPECT_EQ(report.tried, std::vector<std::string>{"127.0.0.1"});  // one limit for the whole walk
  EXPECT_EQ(openDescriptors(), descriptors);
}

TEST(TcpConnectTest, CancelEndsEitherStepWithoutAReport) {
  // Cancels once while the lookup is blocked and once while the connect is pending on the full
  // backlog.
  for (const bool whileResolving : {true, false}) {
    const FullBacklog backlog;
    const ScriptedLookup lookup({whileResolving ? ScriptedLookup::silence() : ScriptedLookup::addresses({"127.0.0.1"})});
    asio::io_context io;
    auto connect = std::make_shared<TcpConnect>(io, lookup.function());
    Report report;
    const std::size_t descriptors = openDescriptors();
    TcpConnectHandlers handlers = recordInto(report);
    if (!whileResolving) {
      // Cancelled from the "trying" report, while the connect hangs.
      handlers.trying = [&, connect](const tcp::endpoint&) {
        report.tried.push_back("cancelled");
        asio::post(io, [connect] { connect->cancel(); });
      };
    }
    connect->start("localhost", backlog.port(), {1h, 1h}, std::move(handlers));
    if (whileResolving) {
      // Wait until the lookup is really blocked, so the cancel hits the resolve step.
      ASSERT_TRUE(lookup.waitForSilent(1));
      asio::post(io, [connect] { connect->cancel(); });
    }
    runToEnd(io);  // nothing is left waiting: not the lookup, not the connect
    EXPECT_FALSE(report.connected);
    EXPECT_FALSE(report.failedStep);
    // In the connect case the only entry is the handler's own "cancelled" marker; while resolving,
    // no address was tried.
    EXPECT_EQ(report.tried.size(), whileResolving ? 0u : 1u);
    // Either way the cancel leaves no descriptor open.
    EXPECT_EQ(openDescriptors(), descriptors);
  }
}
