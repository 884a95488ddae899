/*
 * Loads and looks up the dataset dictionaries. load() opens the value type's file, loadStream
 * hands each line to the subclass's parseLine, and parseLine calls readColumns to trim the line,
 * skip blank and comment lines, split it into a fixed number of optional columns and check the
 * required ones, before building a value and calling insert. A missing required column throws
 * AcarsParseException, which loadStream catches per line, so one bad line does not stop the load.
 * Entries live in a std::map keyed on the first column; the aircraft and airline dictionaries are
 * function-local statics, and loadAcarsDatasets fills them and the caller's label dictionary.
 */
#include "AcarsDict.h"

#include <fstream>
#include <iostream>
#include <optional>
#include <vector>

namespace {

bool isBlank(char c) {
  // The six ASCII blank characters, tested directly with no locale involved.
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

void trimInPlace(std::string& text) {
  std::size_t end = text.size();
  while (end > 0 && isBlank(text[end - 1])) --end;
  std::size_t begin = 0;
  while (begin < end && isBlank(text[begin])) ++begin;
  // An all-blank string ends with begin == end and becomes empty.
  text = text.substr(begin, end - begin);
}

// The first `count` columns of a trimmed line, read the way a stream split
// on ',' reads them: column k (k >= 2) exists when the line has k-1 commas
// and does not end right after the (k-1)-th; an empty column between two
// commas exists and is empty. Text after column `count` is ignored.
std::vector<std::optional<std::string>> splitColumns(const std::string& line, std::size_t count) {
  // Columns that are never reached stay nullopt, which readColumns treats as missing when they are
  // required.
  std::vector<std::optional<std::string>> columns(count);
  std::size_t start = 0;
  for (std::size_t k = 0; k < count; ++k) {
    // For example, "A,B," with count 3 gives "A", "B" and a missing third column, while "A,,B"
    // gives "A", an empty column and "B".
    if (k > 0 && start >= line.size()) break;  // nothing after the last comma
    const std::size_t comma = line.find(',', start);
    std::string column = line.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    trimInPlace(column);
    columns[k] = std::move(column);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return columns;
}

// Trims `line` in place; nullopt for blank and comment lines, else its columns
// after checking that the first `required` ones exist.
std::optional<std::vector<std::optional<std::string>>> readColumns(std::string& line, std::size_t count,
                                                                   std::size_t required) {
  trimInPlace(line);
  // The line is already trimmed, so '#' at index 0 is its first non-blank character.
  if (line.empty() || line[0] == '#') return std::nullopt;
  auto columns = splitColumns(line, count);
  for (std::size_t k = 0; k < required; ++k) {
    // An empty column counts as present; only nullopt fails. For example "N1,,,,,," has six
    // commas, so all seven required columns exist.
    if (!columns[k]) throw AcarsParseException();
  }
  return columns;
}

std::string valueOf(const std::optional<std::string>& column) { return column ? *column : std::string(); }

}  // namespace

template <class Value>
void AcarsBaseDict<Value>::load() {
  // Bad lines go to std::cerr.
  loadFile(Value::kDatasetFile, std::cerr);
}

template <class Value>
void AcarsBaseDict<Value>::loadFile(const std::string& path, std::ostream& errors) {
  std::ifstream in(path);
  // A missing or unreadable file adds nothing and reports nothing.
  if (!in.is_open()) return;
  loadStream(in, errors);
}

template <class Value>
void AcarsBaseDict<Value>::loadStream(std::istream& in, std::ostream& errors) {
  std::string line;
  // getline drops the '\n' but keeps the '\r' of a CRLF line; trimInPlace removes it later.
  while (std::getline(in, line)) {
    try {
      parseLine(line);
    } catch (const AcarsParseException&) {
      // No separator comes before the line text, and the line printed is the copy that readColumns
      // has already trimmed.
      errors << "Error parse line" << line << std::endl;
    }
  }
}

template <class Value>
const Value& AcarsBaseDict<Value>::lookup(const std::string& key) const {
  const auto it = entries_.find(key);
  if (it == entries_.end()) throw AcarsDictNotFoundException();
  return it->second;
}

template <class Value>
const Value* AcarsBaseDict<Value>::find(const std::string& key) const {
  const auto it = entries_.find(key);
  return it == entries_.end() ? nullptr : &it->second;
}

template <class Value>
void AcarsBaseDict<Value>::insert(const std::string& key, const Value& value) {
  if (key.empty()) return;
  // emplace does nothing when the key is already present.
  entries_.emplace(key, value);  // an existing key keeps its first value
}

// The member definitions live only in this file, so these four value types are the only ones
// AcarsBaseDict can be used with.
template class AcarsBaseDict<AcarsLabelValue>;
template class AcarsBaseDict<AcarsAirlinesValue>;
template class AcarsBaseDict<AcarsAircraftPrimaryValue>;
template class AcarsBaseDict<AcarsAircraftSecondaryValue>;

void AcarsLabelDict::parseLine(std::string& line) {
  const auto columns = readColumns(line, 2, 1);
  if (!columns) return;
  // A missing description becomes an empty string through valueOf.
  AcarsLabelValue value{valueOf((*columns)[0]), valueOf((*columns)[1])};
  insert(value.label, value);
}

void AcarsAirlinesDict::parseLine(std::string& line) {
  const auto columns = readColumns(line, 2, 1);
  if (!columns) return;
  AcarsAirlinesValue value{valueOf((*columns)[0]), valueOf((*columns)[1])};
  insert(value.code, value);
}

void AcarsAircraftPrimaryDict::parseLine(std::string& line) {
  // Eight columns are read, and only the eighth (remarks) may be missing.
  const auto columns = readColumns(line, 8, 7);
  if (!columns) return;
  const auto& c = *columns;
  AcarsAircraftPrimaryValue value{valueOf(c[0]), valueOf(c[1]), valueOf(c[2]), valueOf(c[3]),
                                  valueOf(c[4]), valueOf(c[5]), valueOf(c[6]), valueOf(c[7])};
  insert(value.regno, value);
}

void AcarsAircraftSecondaryDict::parseLine(std::string& line) {
  const auto columns = readColumns(line, 4, 3);
  if (!columns) return;
  const auto& c = *columns;
  // File order: registration, operator, type, serial.
  AcarsAircraftSecondaryValue value{valueOf(c[0]), valueOf(c[2]), valueOf(c[1]), valueOf(c[3])};
  insert(value.regno, value);
}

AcarsAircraftPrimaryDict& acarsAircraftPrimaryDict() {
  // A function-local static: built on the first call, and in C++11 that first build is
  // thread-safe.
  static AcarsAircraftPrimaryDict instance;
  return instance;
}

AcarsAircraftSecondaryDict& acarsAircraftSecondaryDict() {
  static AcarsAircraftSecondaryDict instance;
  return instance;
}

AcarsAirlinesDict& acarsAirlinesDict() {
  static AcarsAirlinesDict instance;
  return instance;
}

// Each load() reads its file from the working directory and reports bad lines to std::cerr.
void loadAcarsDatasets(AcarsLabelDict& labels) {
  acarsAircraftPrimaryDict().load();
  acarsAircraftSecondaryDict().load();
  labels.load();
  acarsAirlinesDict().load();
}
