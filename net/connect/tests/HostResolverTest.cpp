// Host resolution on its own lookup threads: answers, the time limit, and
// cancellation that never waits for a lookup still under way.
#include <gtest/gtest.h>

#include <boost/asio/error.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <algorithm>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "HostResolver.h"
#include "ScriptedLookup.h"

namespace asio = boost::asio;
using namespace std::chrono_literals;

namespace {

// What the resolver's handler received.
struct Outcome {
  boost::system::error_code error;
  HostResolver::Addresses addresses;
};

// Resolves `host` with `resolver` and runs the io_context until nothing is left to do.
std::optional<Outcome> resolveAndRun(asio::io_context& io, HostResolver& resolver, const std::string& host,
                                     std::chrono::milliseconds limit = 10s) {
  // Stays empty if the handler never ran, which each caller asserts against.
  std::optional<Outcome> outcome;
  resolver.resolve(host, limit, [&](const boost::system::error_code& ec, const HostResolver::Addresses& addresses) {
    outcome = Outcome{ec, addresses};
  });
  // Bounded so that a question that keeps the context busy fails the test
  // instead of hanging it.
  io.run_for(30s);
  // stopped() after run_for means the work ran out on its own rather than the 30 s bound ending
  // the run.
  EXPECT_TRUE(io.stopped()) << "the io_context still had work";
  // Lets the next call run the same io_context again.
  io.restart();
  return outcome;
}

// Addresses as text, in the order given, so expectations can be written as strings.
std::vector<std::string> texts(const HostResolver::Addresses& addresses) {
  std::vector<std::string> out;
  for (const auto& address : addresses) out.push_back(address.to_string());
  return out;
}

}  // namespace

// Numeric hosts come back as themselves and an impossible name comes back as an error with no
// addresses; each case gets its own io_context and resolver.
TEST(HostResolverTest, SystemLookupGivesEveryAddressOrTheResolversError) {
  struct Case {
    std::string host;
    std::vector<std::string> expected;  // empty: an error
  };
  const Case cases[] = {
      {"127.0.0.1", {"127.0.0.1"}},
      {"::1", {"::1"}},
      // A label longer than 63 characters fails inside the resolver, without a query.
      {std::string(70, 'a') + ".invalid", {}},
  };
  for (const Case& c : cases) {
    asio::io_context io;
    HostResolver resolver(io);
    const auto outcome = resolveAndRun(io, resolver, c.host);
    ASSERT_TRUE(outcome) << c.host;
    EXPECT_EQ(texts(outcome->addresses), c.expected) << c.host;
    EXPECT_EQ(static_cast<bool>(outcome->error), c.expected.empty()) << c.host << " " << outcome->error.message();
  }
  // What localhost maps to depends on the system's configuration, so only one of the two loopbacks
  // is required.
  asio::io_context io;
  HostResolver resolver(io);
  const auto local = resolveAndRun(io, resolver, "localhost");
  ASSERT_TRUE(local && !local->error);
  const auto all = texts(local->addresses);
  EXPECT_TRUE(std::find(all.begin(), all.end(), "127.0.0.1") != all.end() ||
              std::find(all.begin(), all.end(), "::1") != all.end());
}

TEST(HostResolverTest, ScriptedAnswersArriveAsTheyAreWithEmptyAndThrowingLookupsAsErrors) {
  struct Case {
    std::string name;
    HostResolver::Lookup lookup;
    boost::system::error_code error;
    std::vector<std::string> addresses;
  };
  // Each ScriptedLookup answers its first question with its single scripted answer.
  const ScriptedLookup both({ScriptedLookup::addresses({"::1", "127.0.0.1"})});
  const ScriptedLookup refused({ScriptedLookup::failure(asio::error::host_not_found_try_again)});
  const ScriptedLookup empty({ScriptedLookup::addresses({})});
  // The test expects the resolver to turn an empty list into host_not_found and a throwing lookup
  // into no_recovery, with no addresses in either case.
  const Case cases[] = {
      {"both families in order", both.function(), {}, {"::1", "127.0.0.1"}},
      {"error", refused.function(), asio::error::host_not_found_try_again, {}},
      {"no address", empty.function(), asio::error::host_not_found, {}},
      {"throws",
       [](const std::string&, boost::system::error_code&) -> HostResolver::Addresses {
         // Thrown on the lookup thread, not on the I/O thread.
         throw std::runtime_error("lookup broke");
       },
       asio::error::no_recovery,
       {}},
  };
  for (const Case& c : cases) {
    asio::io_context io;
    HostResolver resolver(io, c.lookup);
    const auto outcome = resolveAndRun(io, resolver, "host.example");
    ASSERT_TRUE(outcome) << c.name;
    EXPECT_EQ(outcome->error, c.error) << c.name;
    EXPECT_EQ(texts(outcome->addresses), c.addresses) << c.name;
  }
}

// With a 20 ms limit the silent lookup never answers, so only the time limit can end the question.
TEST(HostResolverTest, SilentLookupEndsInTheTimeLimit) {
  const ScriptedLookup lookup({ScriptedLookup::silence()});
  asio::io_context io;
  HostResolver resolver(io, lookup.function());
  // run() comes back once the limit has answered: the lookup still under
  // way holds nothing of the io_context.
  const auto outcome = resolveAndRun(io, resolver, "silent.example", 20ms);
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->error, asio::error::timed_out);
  EXPECT_TRUE(outcome->addresses.empty());
  // The lookup thread is still blocked after the handler ran, which shows the limit answered
  // without it; it is released when the ScriptedLookup is destroyed.
  EXPECT_TRUE(lookup.waitForSilent(1));
}

// If cancel() waited for the lookup thread, run_for would only return at its 30 s bound.
TEST(HostResolverTest, CancelDropsTheQuestionWithoutWaitingForTheLookup) {
  const ScriptedLookup lookup({ScriptedLookup::silence()});
  bool called = false;
  {
    asio::io_context io;
    HostResolver resolver(io, lookup.function());
    resolver.resolve("silent.example", 1h, [&](const boost::system::error_code&, const HostResolver::Addresses&) {
      called = true;
    });
    // Waiting until the lookup thread is blocked makes the cancel hit a question still under way.
    ASSERT_TRUE(lookup.waitForSilent(1));
    // Posted so that cancel() runs on the I/O thread, inside run, as the resolver requires.
    asio::post(io, [&] { resolver.cancel(); });
    io.run_for(30s);
    EXPECT_TRUE(io.stopped()) << "run() waited for the lookup";
    EXPECT_FALSE(called);
  }
  // Resolver and io_context are gone; the lookup now ends and reports to no one.
}

// Script: the first question stays silent; the second is answered with 192.0.2.7.
TEST(HostResolverTest, ANewQuestionReplacesTheOpenOne) {
  const ScriptedLookup lookup({ScriptedLookup::silence(), ScriptedLookup::addresses({"192.0.2.7"})});
  asio::io_context io;
  HostResolver resolver(io, lookup.function());
  int firstCalls = 0;
  resolver.resolve("first.example", 1h, [&](const boost::system::error_code&, const HostResolver::Addresses&) {
    ++firstCalls;
  });
  // The first question is known to be blocked before the second one replaces it.
  ASSERT_TRUE(lookup.waitForSilent(1));
  const auto second = resolveAndRun(io, resolver, "second.example");
  ASSERT_TRUE(second);
  EXPECT_EQ(texts(second->addresses), std::vector<std::string>{"192.0.2.7"});
  // The replaced question's handler is never called, even though its lookup thread is still
  // blocked.
  EXPECT_EQ(firstCalls, 0);
  // Both questions reached the lookup, in the order they were asked.
  EXPECT_EQ(lookup.hosts(), (std::vector<std::string>{"first.example", "second.example"}));
}
