#pragma once
// Feed options: the eight repeatable command-line options that configure the
// network feeds, their value grammar and error texts, the parsed FeedSpec and
// the display name used in every log line about a feed.

#include <boost/program_options/variables_map.hpp>

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "RecordFormats.h"

enum class FeedKind : int {
  InConnect = 0,      // input, TCP client   (inConnect, inConnectId)
  InServer = 1,       // input, TCP server   (inServer, inServerId)
  InServerUdp = 2,    // input, UDP          (inServerUdp)
  OutConnect = 3,     // output, TCP client  (outConnect)
  OutServer = 4,      // output, TCP server  (outServer)
  OutConnectUdp = 5,  // output, UDP         (outConnectUdp)
};

struct FeedSpec {
  FeedKind kind = FeedKind::InConnect;
  FeedFormat format = FeedFormat::Sbs;
  std::string host;   // connect kinds
  uint32_t port = 0;  // 0 … 65535
  std::string id;     // named inputs: the sourceId of the messages received
  bool named = false; // inConnectId, inServerId

  bool isInput() const { return kind == FeedKind::InConnect || kind == FeedKind::InServer || kind == FeedKind::InServerUdp; }
};

// "outServer(SBS:30003)", "inConnectId(KX2:host:1234:ID)", "outServer(:30010)"
// for esbs, and so on.
std::string feedName(const FeedSpec& spec);

// The eight option names in the order they are parsed.
const std::vector<std::string>& feedOptionNames();

// Parses one value of option `option` ("inConnect" … "outConnectUdp"). On
// failure returns nothing and sets `error` to the text the user sees.
// Adjacent colons count as one separator; the port must be a whole decimal
// number (an optional sign allowed) within 0 … 65535.
std::optional<FeedSpec> parseFeedValue(const std::string& option, const std::string& value, std::string& error);

// Parses every value of every feed option into `specs`, options in the order
// of feedOptionNames(), values in the order given. Returns 0 when at least one
// feed option is present and all parsed; 1 when none is present, or at the
// first error, whose text is written to `out` with a line end. Values parsed
// before an error stay in `specs`.
int parseFeedOptions(const boost::program_options::variables_map& vm, std::vector<FeedSpec>& specs,
                     std::ostream& out);
int parseFeedOptions(const boost::program_options::variables_map& vm, std::vector<FeedSpec>& specs);
// The same for values already read from the options: (option, values) pairs
// in the order of feedOptionNames().
using FeedOptionValues = std::vector<std::pair<std::string, std::vector<std::string>>>;
int parseFeedOptions(const FeedOptionValues& options, std::vector<FeedSpec>& specs, std::ostream& out);
