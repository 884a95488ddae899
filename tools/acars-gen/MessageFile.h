#pragma once
// The generator's message list format and a source of random messages.
//
// One message per line, fields separated by tabs; empty lines and lines
// starting with '#' are skipped:
//
//   freq  mode  addr  ack  label  blockid  msgno  flight  text  [start]  [ignored …]
//
// See README.md for the field rules.

#include <cstdint>
#include <istream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "Scenario.h"

namespace acarsgen {

class MessageFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A frequency as written on the command line or in the file: Hz ("131550000")
// or MHz with a decimal point ("131.550"). Throws MessageFileError.
uint32_t parseFrequency(const std::string& text);

// \r \n \t \\ and \xHH; any other backslash sequence is an error.
std::string unescape(const std::string& text);
// Inverse of unescape for bytes below 0x20, 0x7F and the backslash.
std::string escape(const std::string& text);

// Throws MessageFileError naming the line for a malformed line.
std::vector<MessageSpec> parseMessages(std::istream& in);

// `count` plausible blocks: half downlinks with msgno and flight id, half
// uplinks, registrations, labels and texts drawn from small lists.
std::vector<MessageSpec> randomMessages(std::size_t count, std::mt19937_64& rng);

}  // namespace acarsgen
