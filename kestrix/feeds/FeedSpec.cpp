/*
 * Turns feed command-line values into FeedSpecs and builds each feed's display name. A table
 * gives, per option, the kind, the number of colon-separated parts, whether an id follows, and the
 * error texts. parseFeedValue looks up the row, splits the value, then checks the part count,
 * format, host and port, and id in that order, stopping at the first failure. parseFeedOptions
 * applies it to every value and stops at the first error.
 */
#include "FeedSpec.h"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>

#include <iostream>

namespace {

// A non-null inputFormatNotAllowed also marks the row as an input and turns on the input format
// check.
struct OptionRule {
  const char* option;
  FeedKind kind;
  std::size_t parts;
  bool named;
  const char* wrongFormat;
  const char* inputFormatNotAllowed;  // null for outputs
  const char* wrongPort;
};

// The per-option texts are the ones users and scripts already know, quirks
// ("datatype" / "data type") included.
const OptionRule kRules[] = {
    {"inConnect", FeedKind::InConnect, 3, false, "wrong --inConnect datatype", "this input format is not allowed",
     "--inConnect incorrect port value"},
    {"inConnectId", FeedKind::InConnect, 4, true, "wrong --inConnect datatype", "this input format is not allowed",
     "--inConnect incorrect port value"},
    {"inServer", FeedKind::InServer, 2, false, "wrong --inServer data type", "this input format is not allowed",
     "--inServer incorrect port value"},
    {"inServerId", FeedKind::InServer, 3, true, "wrong --inServerId data type", "this input format is not allowed",
     "--inServerId incorrect port value"},
    {"inServerUdp", FeedKind::InServerUdp, 2, false, "wrong --inServerUdp data type",
     "PlanePlotter input format is not allowed", "--inServerUdp incorrect port value"},
    {"outServer", FeedKind::OutServer, 2, false, "wrong --outServer data type", nullptr,
     "--outServer incorrect port value"},
    {"outConnect", FeedKind::OutConnect, 3, false, "wrong --outConnect datatype", nullptr,
     "--outConnect incorrect port value"},
    {"outConnectUdp", FeedKind::OutConnectUdp, 3, false, "wrong --outConnectUdp datatype", nullptr,
     "--outConnectUdp incorrect port value"},
};

// Exact, case-sensitive match of the option name, given without the leading dashes.
const OptionRule* findRule(const std::string& option) {
  for (const OptionRule& rule : kRules) {
    if (option == rule.option) return &rule;
  }
  return nullptr;
}

// Whole decimal number, optional sign, within the port range.
std::optional<uint32_t> parsePort(const std::string& text) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // An empty text or a lone sign has no digits and fails.
  if (i == text.size()) return std::nullopt;
  uint32_t value = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint32_t>(c - '0');
    // Checked after every digit, so a long digit string fails before value can overflow: "70000"
    // fails at its last digit, "65535" passes.
    if (value > 65535) return std::nullopt;
  }
  // "-0" gives 0; any other negative number fails.
  if (negative && value != 0) return std::nullopt;
  return value;
}

bool isConnectKind(FeedKind kind) {
  // Only these kinds carry a host part before the port.
  return kind == FeedKind::InConnect || kind == FeedKind::OutConnect || kind == FeedKind::OutConnectUdp;
}

}  // namespace

std::string feedName(const FeedSpec& spec) {
  const std::string tag = feedFormatDisplayTag(spec.format);
  const std::string port = std::to_string(spec.port);
  switch (spec.kind) {
    case FeedKind::InConnect:
      return spec.named ? "inConnectId(" + tag + ":" + spec.host + ":" + port + ":" + spec.id + ")"
                        : "inConnect(" + tag + ":" + spec.host + ":" + port + ")";
    case FeedKind::InServer:
      return spec.named ? "inServerId(" + tag + ":" + port + ":" + spec.id + ")" : "inServer(" + tag + ":" + port + ")";
    case FeedKind::InServerUdp:
      return "inServerUdp(" + tag + ":" + port + ")";
    case FeedKind::OutConnect:
      return "outConnect(" + tag + ":" + spec.host + ":" + port + ")";
    case FeedKind::OutServer:
      return "outServer(" + tag + ":" + port + ")";
    case FeedKind::OutConnectUdp:
      return "outConnectUdp(" + tag + ":" + spec.host + ":" + port + ")";
  }
  // Reached only for a kind outside the six enumerators, since every case returns.
  return "feed(" + tag + ":" + port + ")";
}

const std::vector<std::string>& feedOptionNames() {
  static const std::vector<std::string> names = {"inConnect",   "inConnectId", "inServer",   "inServerId",
                                                 "inServerUdp", "outServer",   "outConnect", "outConnectUdp"};
  return names;
}

std::optional<FeedSpec> parseFeedValue(const std::string& option, const std::string& value, std::string& error) {
  const OptionRule* rule = findRule(option);
  if (rule == nullptr) {
    error = "unknown feed option --" + option;
    return std::nullopt;
  }
  std::vector<std::string> parts;
  // Adjacent colons merge, so "x::30003" gives two parts; a leading or trailing colon still yields
  // an empty part.
  boost::algorithm::split(parts, value, boost::algorithm::is_any_of(":"), boost::algorithm::token_compress_on);
  // The count is checked first, so an inServerId value lacking its id, such as "x:30003", reports
  // the arguments count.
  if (parts.size() != rule->parts) {
    error = std::string("wrong --") + rule->option + " arguments count";
    return std::nullopt;
  }

  FeedSpec spec;
  spec.kind = rule->kind;
  const std::optional<FeedFormat> format = feedFormatFromTag(parts[0]);
  if (!format) {
    error = rule->wrongFormat;
    return std::nullopt;
  }
  spec.format = *format;
  // Input rules accept only Sbs, Kx2 and Json; any other known format gets that rule's text.
  if (rule->inputFormatNotAllowed != nullptr && spec.format != FeedFormat::Sbs && spec.format != FeedFormat::Kx2 &&
      spec.format != FeedFormat::Json) {
    error = rule->inputFormatNotAllowed;
    return std::nullopt;
  }

  std::size_t next = 1;
  // For connect kinds part 1 is the host and part 2 the port; otherwise part 1 is the port.
  if (isConnectKind(rule->kind)) spec.host = parts[next++];
  const std::optional<uint32_t> port = parsePort(parts[next++]);
  if (!port) {
    error = rule->wrongPort;
    return std::nullopt;
  }
  spec.port = *port;

  if (rule->named) {
    // parts has exactly rule->parts entries, so next is its last index here.
    spec.id = parts[next];
    if (spec.id.empty()) {
      error = std::string("incorrect --") + rule->option + " id";
      return std::nullopt;
    }
    spec.named = true;
  }
  return spec;
}

int parseFeedOptions(const FeedOptionValues& options, std::vector<FeedSpec>& specs, std::ostream& out) {
  // No feed option at all counts as failure, with nothing written.
  if (options.empty()) return 1;
  for (const auto& [option, values] : options) {
    for (const std::string& value : values) {
      std::string error;
      const std::optional<FeedSpec> spec = parseFeedValue(option, value, error);
      if (!spec) {
        out << error << std::endl;
        return 1;
      }
      specs.push_back(*spec);
    }
  }
  return 0;
}

int parseFeedOptions(const boost::program_options::variables_map& vm, std::vector<FeedSpec>& specs,
                     std::ostream& out) {
  FeedOptionValues options;
  for (const std::string& option : feedOptionNames()) {
    // Values are gathered in feedOptionNames() order, not command-line order.
    if (vm.count(option)) options.emplace_back(option, vm[option].as<std::vector<std::string>>());
  }
  return parseFeedOptions(options, specs, out);
}

int parseFeedOptions(const boost::program_options::variables_map& vm, std::vector<FeedSpec>& specs) {
  return parseFeedOptions(vm, specs, std::cout);
}
