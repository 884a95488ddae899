#pragma once
// The four text dictionaries: label descriptions, airline names and two
// aircraft tables, each read once at start-up from a comma-separated file in
// "datasets/" under the working directory and only looked up afterwards.
//
// File grammar, common to all four: blank lines and lines whose first
// non-blank character is '#' are ignored; columns are split on ',' with no
// quoting (a value can never hold a comma) and trimmed; the first column is
// the key; the first line for a key wins. A line that lacks a required column
// is reported on standard error as "Error parse line<line>" and skipped.

#include <exception>
#include <iosfwd>
#include <map>
#include <string>

// A dataset line lacks a required column.
class AcarsParseException : public std::exception {
 public:
  const char* what() const noexcept override { return "AcarsParseException"; }
};

// lookup() found no entry for the key. Callers treat it as "no data".
class AcarsDictNotFoundException : public std::exception {
 public:
  const char* what() const noexcept override { return "AcarsDictNotFoundException"; }
};

struct AcarsLabelValue {
  static constexpr const char* kDatasetFile = "datasets/acars_mls.txt";
  std::string label;
  std::string description;
};

struct AcarsAirlinesValue {
  static constexpr const char* kDatasetFile = "datasets/airlines.txt";
  std::string code;  // two- or three-letter airline designator
  std::string name;
};

struct AcarsAircraftPrimaryValue {
  static constexpr const char* kDatasetFile = "datasets/aircrafts_p.txt";
  std::string regno;         // registration (the key)
  std::string vendor;        // manufacturer
  std::string stype;         // ICAO type designator
  std::string ftype;         // full type name
  std::string cn;            // construction (serial) number
  std::string carrier_iata;  // operator, two-letter designator
  std::string carrier_icao;  // operator, three-letter designator
  std::string remarks;
};

struct AcarsAircraftSecondaryValue {
  static constexpr const char* kDatasetFile = "datasets/aircrafts_s.txt";
  std::string regno;
  std::string ftype;
  std::string carrier_icao;
  std::string cn;
};

// Storage, loading and lookup shared by the four dictionaries; each
// dictionary class supplies only parseLine. Instantiated in AcarsDict.cpp for
// the four value records.
template <class Value>
class AcarsBaseDict {
 public:
  // Parses one raw line of the dataset file and inserts at most one entry.
  // Trims `line` in place. Throws AcarsParseException when a required column
  // is missing.
  virtual void parseLine(std::string& line) = 0;

  // Reads Value::kDatasetFile relative to the working directory. A file that
  // cannot be opened leaves the dictionary as it is, silently.
  void load();
  // Same from another file, or from a stream; bad lines go to `errors`.
  void loadFile(const std::string& path, std::ostream& errors);
  void loadStream(std::istream& in, std::ostream& errors);

  // Exact, case-sensitive match on the whole key; throws
  // AcarsDictNotFoundException on a miss.
  const Value& lookup(const std::string& key) const;
  // The same without the exception: nullptr on a miss.
  const Value* find(const std::string& key) const;

  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }

 protected:
  AcarsBaseDict() = default;
  // Never deleted through a base pointer.
  ~AcarsBaseDict() = default;

  // Inserts key -> value unless the key is empty or already present.
  void insert(const std::string& key, const Value& value);

 private:
  std::map<std::string, Value> entries_;
};

// "label,description"; the label is required.
class AcarsLabelDict : public AcarsBaseDict<AcarsLabelValue> {
 public:
  void parseLine(std::string& line) override;
};

// "code,name"; the code is required.
class AcarsAirlinesDict : public AcarsBaseDict<AcarsAirlinesValue> {
 public:
  void parseLine(std::string& line) override;
};

// "regno,vendor,stype,ftype,cn,carrier_iata,carrier_icao[,remarks]"; the first
// seven columns are required.
class AcarsAircraftPrimaryDict : public AcarsBaseDict<AcarsAircraftPrimaryValue> {
 public:
  void parseLine(std::string& line) override;
};

// "regno,carrier_icao,ftype[,cn]": note the operator comes before the type.
class AcarsAircraftSecondaryDict : public AcarsBaseDict<AcarsAircraftSecondaryValue> {
 public:
  void parseLine(std::string& line) override;
};

// The process-wide aircraft and airline dictionaries (static storage, alive
// until the process ends). The label dictionary belongs to the program entry.
AcarsAircraftPrimaryDict& acarsAircraftPrimaryDict();
AcarsAircraftSecondaryDict& acarsAircraftSecondaryDict();
AcarsAirlinesDict& acarsAirlinesDict();

// Start-up loading in its fixed order: primary aircraft, secondary aircraft,
// `labels`, airlines. Missing files leave their dictionaries empty.
void loadAcarsDatasets(AcarsLabelDict& labels);
