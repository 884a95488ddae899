#pragma once
// A message with every field set, shared by the record tests.

#include <boost/date_time/posix_time/posix_time.hpp>

#include <locale>
#include <string>

#include "Message.h"
#include "TestMessages.h"

inline Message sampleMessage() {
  using namespace boost::posix_time;
  Message m = downlink(ptime(boost::gregorian::date(2019, 3, 7), time_duration(13, 5, 9) + microseconds(42900)),
                       "N123AB", "A,B\r\nC");
  m.id = 17;
  m.timestamp = 1551963909;
  m.msgno = "M01A";
  m.flightid = "AB1234";
  return m;
}

// A process-wide C++ locale that writes numbers with a decimal comma and
// thousands grouping, for as long as it lives.
class CommaDecimalLocale {
 public:
  CommaDecimalLocale() : previous_(std::locale::global(std::locale(std::locale::classic(), new Punct))) {}
  ~CommaDecimalLocale() { std::locale::global(previous_); }

 private:
  struct Punct : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
  };
  std::locale previous_;
};
