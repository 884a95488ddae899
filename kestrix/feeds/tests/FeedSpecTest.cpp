/*
 * Tests option-value parsing for feed options, where each value is a colon-separated format tag,
 * an optional host, a port and an optional id. parseFeedValue either returns a spec or fills an
 * error text. errorOf folds both outcomes into one string so a table of cases can compare them.
 * commandLine builds a real boost::program_options map so parseFeedOptions is tested the way the
 * program would call it. The tables pin down which error wins, port range and sign handling,
 * display names, and the order in which parsed specs are stored.
 */
#include "FeedSpec.h"

#include <boost/program_options.hpp>
#include <gtest/gtest.h>

#include <sstream>

namespace po = boost::program_options;

namespace {

// Returns the marker "(accepted)" when the parse succeeds, so a value that should have failed
// shows up in EXPECT_EQ as a readable mismatch rather than as an empty error string.
std::string errorOf(const std::string& option, const std::string& value) {
  std::string error;
  const auto spec = parseFeedValue(option, value, error);
  return spec ? "(accepted)" : error;
}

// Each feed option is declared as a composing vector of strings, so repeated flags such as three
// --outServer values collect in one entry instead of raising a multiple-occurrence error.
po::variables_map commandLine(std::vector<std::string> args) {
  po::options_description options;
  for (const std::string& name : feedOptionNames()) {
    options.add_options()(name.c_str(), po::value<std::vector<std::string>>()->composing(), "");
  }
  // parse_command_line treats argv[0] as the program name and skips it, so a name is prepended;
  // the c_str pointers stay valid because args outlives argv inside this function.
  args.insert(args.begin(), "kestrix");
  std::vector<const char*> argv;
  for (const auto& a : args) argv.push_back(a.c_str());
  po::variables_map vm;
  po::store(po::parse_command_line(static_cast<int>(argv.size()), argv.data(), options), vm);
  po::notify(vm);
  return vm;
}

}  // namespace

TEST(FeedSpec, ErrorTextsOfEveryOption) {
  struct Case {
    const char* option;
    const char* value;
    const char* error;
  };
  // Cases are grouped by the error expected: wrong field count, unknown format tag (matched
  // case-sensitively, since "SBS" fails), a known tag not allowed for that option, bad port text,
  // and empty id. Port examples: 65536 is one above the 16-bit maximum, -1 carries a minus sign,
  // 4294967297 does not fit in 32 bits, "+" has no digits, and " 1" starts with a space.
  const Case cases[] = {
      {"inConnect", "sbs:host", "wrong --inConnect arguments count"},
      {"inConnectId", "sbs:host:1234", "wrong --inConnectId arguments count"},
      {"inServer", "sbs:1:2", "wrong --inServer arguments count"},
      {"inServerId", "sbs:1", "wrong --inServerId arguments count"},
      {"inServerUdp", "sbs", "wrong --inServerUdp arguments count"},
      {"outServer", "sbs:host:1", "wrong --outServer arguments count"},
      {"outConnect", "sbs:1", "wrong --outConnect arguments count"},
      {"outConnectUdp", "sbs:1", "wrong --outConnectUdp arguments count"},
      // A wrong count wins over a wrong format.
      {"inConnect", "XXX:host", "wrong --inConnect arguments count"},

      {"inConnect", "SBS:host:1", "wrong --inConnect datatype"},
      {"inConnectId", "xx:host:1:ID", "wrong --inConnect datatype"},
      {"inServer", "x:1", "wrong --inServer data type"},
      {"inServerId", "x:1:ID", "wrong --inServerId data type"},
      {"inServerUdp", "x:1", "wrong --inServerUdp data type"},
      {"outServer", "x:1", "wrong --outServer data type"},
      {"outConnect", "x:h:1", "wrong --outConnect datatype"},
      {"outConnectUdp", "x:h:1", "wrong --outConnectUdp datatype"},

      {"inConnect", "pp:host:1", "this input format is not allowed"},
      {"inConnectId", "esbs:host:1:ID", "this input format is not allowed"},
      {"inServer", "pp:5000", "this input format is not allowed"},
      {"inServerId", "pp:5000:ID", "this input format is not allowed"},
      {"inServerUdp", "pp:5000", "PlanePlotter input format is not allowed"},
      {"inServerUdp", "esbs:5000", "PlanePlotter input format is not allowed"},

      {"inConnect", "sbs:host:x", "--inConnect incorrect port value"},
      {"inConnectId", "sbs:host:12a:ID", "--inConnect incorrect port value"},
      {"inServer", "sbs:65536", "--inServer incorrect port value"},
      {"inServerId", "sbs:-1:ID", "--inServerId incorrect port value"},
      {"inServerUdp", "sbs:4294967297", "--inServerUdp incorrect port value"},
      {"outServer", "sbs:+", "--outServer incorrect port value"},
      {"outConnect", "sbs:h: 1", "--outConnect incorrect port value"},
      {"outConnectUdp", "sbs:h:99999999999999999999", "--outConnectUdp incorrect port value"},

      {"inConnectId", "sbs:host:1234:", "incorrect --inConnectId id"},
      {"inServerId", "sbs:1234:", "incorrect --inServerId id"},
  };
  // The option and value are streamed with each failure because the loop reports every mismatching
  // row, not only the first.
  for (const auto& c : cases) EXPECT_EQ(errorOf(c.option, c.value), c.error) << c.option << " " << c.value;
}

TEST(FeedSpec, AcceptedValuesAndDisplayNames) {
  struct Case {
    const char* option;
    const char* value;
    const char* name;
    FeedKind kind;
    uint32_t port;
  };
  // Display names upper-case the tag and rebuild the value from its parts. So "sbs::30003" prints
  // with one colon, "+80" and "-0" print as plain numbers, and esbs prints with an empty tag. The
  // Id options map to the same FeedKind as their plain forms.
  const Case cases[] = {
      {"outServer", "sbs:30003", "outServer(SBS:30003)", FeedKind::OutServer, 30003},
      {"outServer", "pp:30004", "outServer(PP:30004)", FeedKind::OutServer, 30004},
      {"outServer", "sbs::30003", "outServer(SBS:30003)", FeedKind::OutServer, 30003},  // "::" is one separator
      {"outServer", "esbs:30010", "outServer(:30010)", FeedKind::OutServer, 30010},
      {"outConnect", "kx2:host.example:+80", "outConnect(KX2:host.example:80)", FeedKind::OutConnect, 80},
      {"outConnectUdp", "esbs:10.0.0.1:65535", "outConnectUdp(:10.0.0.1:65535)", FeedKind::OutConnectUdp, 65535},
      {"inConnect", "kx2:127.0.0.1:5000", "inConnect(KX2:127.0.0.1:5000)", FeedKind::InConnect, 5000},
      {"inConnectId", "sbs:h:1:Station A", "inConnectId(SBS:h:1:Station A)", FeedKind::InConnect, 1},
      {"inServer", "kx2:0", "inServer(KX2:0)", FeedKind::InServer, 0},
      {"inServerId", "sbs:5001:north", "inServerId(SBS:5001:north)", FeedKind::InServer, 5001},
      {"inServerUdp", "kx2:-0", "inServerUdp(KX2:0)", FeedKind::InServerUdp, 0},
      {"outConnectUdp", "json:127.0.0.1:5550", "outConnectUdp(JSON:127.0.0.1:5550)", FeedKind::OutConnectUdp, 5550},
      {"outServer", "json:0", "outServer(JSON:0)", FeedKind::OutServer, 0},
      {"inConnect", "json:h:5000", "inConnect(JSON:h:5000)", FeedKind::InConnect, 5000},
      {"inServerUdp", "json:5550", "inServerUdp(JSON:5550)", FeedKind::InServerUdp, 5550},
  };
  for (const auto& c : cases) {
    std::string error;
    const auto spec = parseFeedValue(c.option, c.value, error);
    // ASSERT ends the test before *spec would be dereferenced for a value that was not accepted.
    ASSERT_TRUE(spec) << c.value << ": " << error;
    EXPECT_EQ(feedName(*spec), c.name);
    EXPECT_EQ(spec->kind, c.kind);
    EXPECT_EQ(spec->port, c.port);
  }
  std::string error;
  // The id keeps its inner space, and the host is stored apart from it.
  const auto named = parseFeedValue("inConnectId", "sbs:h:1:Station A", error);
  EXPECT_TRUE(named->named);
  EXPECT_EQ(named->id, "Station A");
  EXPECT_EQ(named->host, "h");
}

TEST(FeedSpec, ParsingStopsAtTheFirstErrorAndKeepsWhatCameBefore) {
  std::vector<FeedSpec> specs;
  std::ostringstream out;
  // The outServer values are parsed in command-line order, and the second one, "SBS:1", fails on
  // its upper-case tag. The result is 1, the error goes to out with a newline, and "pp:30004"
  // after it is not added.
  EXPECT_EQ(parseFeedOptions(commandLine({"--outServer", "sbs:30003", "--outServer", "SBS:1", "--outServer",
                                          "pp:30004", "--inServer", "kx2:5000"}),
                             specs, out),
            1);
  EXPECT_EQ(out.str(), "wrong --outServer data type\n");
  // inServer comes first in parsing order, then the outServer values in order.
  ASSERT_EQ(specs.size(), 2u);
  EXPECT_EQ(feedName(specs[0]), "inServer(KX2:5000)");
  EXPECT_EQ(feedName(specs[1]), "outServer(SBS:30003)");
}

TEST(FeedSpec, ResultOfTheWholeParse) {
  std::vector<FeedSpec> specs;
  std::ostringstream out;
  EXPECT_EQ(parseFeedOptions(commandLine({}), specs, out), 1);  // no feed option at all
  EXPECT_EQ(out.str(), "");
  // Success returns 0. The specs are again stored by option kind, not by command-line position:
  // inConnect comes before outConnectUdp although it was given second.
  EXPECT_EQ(parseFeedOptions(commandLine({"--outConnectUdp", "kx2:h:1", "--inConnect", "sbs:h:2"}), specs, out), 0);
  ASSERT_EQ(specs.size(), 2u);
  EXPECT_EQ(specs[0].kind, FeedKind::InConnect);
  EXPECT_EQ(specs[1].kind, FeedKind::OutConnectUdp);
}
