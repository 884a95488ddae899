/*
 * Splits the part before the first '*' at every comma, keeping empty fields; with no '*', the
 * whole sentence is split.
 */
#include "NmeaFields.h"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>

std::vector<std::string> nmeaFields(const std::string& sentence) {
  std::vector<std::string> fields;
  boost::algorithm::split(fields, sentence.substr(0, sentence.find('*')), boost::algorithm::is_any_of(","));
  return fields;
}
