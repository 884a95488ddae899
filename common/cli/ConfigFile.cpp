/*
 * Reads a configuration file as `name = value` lines and stores the options into a variables_map
 * that already holds the command line. Each line is checked on its own as command-line tokens, so
 * every error can carry the file name and line number. The valid lines' tokens are then parsed
 * again as one list, which lets repeated lines build up a composing option. Options the command
 * line set explicitly are dropped before storing, so the command line keeps its values.
 */
#include "ConfigFile.h"

#include "OptionErrors.h"

#include <boost/program_options/parsers.hpp>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <istream>
#include <vector>

namespace po = boost::program_options;

namespace {

// Strips spaces, tabs and carriage returns from both ends, so CRLF lines and indented lines read
// the same: "  freq=131725000\r" becomes "freq=131725000". Text that is only blanks gives "".
std::string trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

[[noreturn]] void fail(const std::string& fileName, int line, const std::string& problem) {
  throw ConfigFileError(fileName + ":" + std::to_string(line) + ": " + problem);
}

// A switch's value: true and false in the spellings config files use.
bool switchValue(const std::string& value, bool& on) {
  std::string lower = value;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  for (const char* yes : {"true", "yes", "on", "1"}) {
    // Sets `on` and returns true in one step.
    if (lower == yes) return on = true;
  }
  for (const char* no : {"false", "no", "off", "0"}) {
    if (lower == no) {
      on = false;
      return true;
    }
  }
  return false;
}

po::parsed_options parseTokens(const std::vector<std::string>& tokens, const po::options_description& options) {
  // Exact names only: a file keeps working when a later option shares a prefix.
  const int style = po::command_line_style::unix_style & ~po::command_line_style::allow_guessing;
  return po::command_line_parser(tokens).options(options).style(style).run();
}

// The command-line tokens of one `name = value` line (none for a switch set
// to false). Throws ConfigFileError for anything the command line would refuse.
std::vector<std::string> lineTokens(const std::string& text, const std::string& fileName, int line,
                                    const po::options_description& options) {
  const auto equals = text.find('=');
  if (equals == std::string::npos) fail(fileName, line, "expected 'name = value', got '" + text + "'");
  const std::string name = trim(text.substr(0, equals));
  const std::string value = trim(text.substr(equals + 1));
  if (name.empty()) fail(fileName, line, "an option name is missing before '='");
  // Exact lookup: approximation and case folding are both off, so "log" does not find "logfile".
  const po::option_description* option = options.find_nothrow(name, false, false, false);
  if (option == nullptr) fail(fileName, line, "unrecognised option '" + name + "'");
  // This check comes after the lookup, so the option must be declared for this message to appear.
  if (name == "config") fail(fileName, line, "'config' cannot be used inside a configuration file");

  std::vector<std::string> tokens;
  // An option that takes no tokens is a switch, such as "no-console" declared without a value
  // type.
  if (option->semantic()->max_tokens() == 0) {
    bool on = false;
    if (!switchValue(value, on)) {
      fail(fileName, line, "option '" + name + "' is a switch: its value is true or false, not '" + value + "'");
    }
    // A switch set to false adds no token, so the option stays absent, just as if the line were
    // not there.
    if (on) tokens.push_back("--" + name);
  } else {
    if (value.empty()) fail(fileName, line, "option '" + name + "' needs a value");
    tokens = {"--" + name, value};
  }
  // The value is converted and checked here, so its error can name the line.
  try {
    // The probe map is thrown away. It only makes the conversion run now, so that "gain = loud"
    // fails with this line's number and not during the final combined parse.
    po::variables_map probe;
    po::store(parseTokens(tokens, options), probe);
  } catch (po::error& e) {
    // optionErrorText turns '%' in the user's value into '?' before the message is built, so
    // "%value%" is reported as "?value?".
    fail(fileName, line, optionErrorText(e));
  }
  return tokens;
}

}  // namespace

void storeConfigFile(std::istream& in, const std::string& fileName, const po::options_description& options,
                     po::variables_map& vm) {
  std::vector<std::string> tokens;
  std::string text;
  int line = 0;
  while (std::getline(in, text)) {
    ++line;
    const auto hash = text.find('#');
    // Everything from the first '#' onward is a comment, even inside a value, so a value cannot
    // contain '#'.
    if (hash != std::string::npos) text.erase(hash);
    text = trim(text);
    if (text.empty()) continue;
    if (text.front() == '[') fail(fileName, line, "sections are not supported: '" + text + "'");
    // Tokens of all lines are gathered in file order, so two freq lines become one list for the
    // composing option.
    const std::vector<std::string> more = lineTokens(text, fileName, line, options);
    tokens.insert(tokens.end(), more.begin(), more.end());
  }
  // A normal end of input sets only eof and fail. bad() means the read itself failed.
  if (in.bad()) throw ConfigFileError(fileName + ": read error");

  po::parsed_options parsed = parseTokens(tokens, options);
  // Whatever the command line set stays as it is.
  auto& found = parsed.options;
  // An option the command line set explicitly is removed from the file's results. Without this,
  // storing would add the file's values to a composing option such as freq. Defaulted values, such
  // as http-port's 8080, are not removed, so the file may replace them.
  found.erase(std::remove_if(found.begin(), found.end(), [&vm](const po::option& o) {
                               return vm.count(o.string_key) > 0 && !vm[o.string_key].defaulted();
                             }),
              found.end());
  po::store(parsed, vm);
}

void storeConfigFile(const std::string& path, const po::options_description& options, po::variables_map& vm) {
  std::ifstream in(path);
  // errno holds the reason the open failed, so the message says, for example, that the file does
  // not exist.
  if (!in) throw ConfigFileError(path + ": cannot read the configuration file: " + std::strerror(errno));
  storeConfigFile(in, path, options, vm);
}
