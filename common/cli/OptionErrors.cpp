#include "OptionErrors.h"

#include <map>

namespace po = boost::program_options;

namespace {

// The substitutions are a protected member; a derived type may name them.
struct PlaceholderAccess : po::error_with_option_name {
  static std::map<std::string, std::string>& substitutions(po::error_with_option_name& e) {
    return e.*(&PlaceholderAccess::m_substitutions);
  }
};

}  // namespace

std::string optionErrorText(po::error& error) {
  if (auto* named = dynamic_cast<po::error_with_option_name*>(&error)) {
    for (auto& [name, value] : PlaceholderAccess::substitutions(*named)) {
      for (char& c : value) {
        if (c == '%') c = '?';
      }
    }
  }
  return error.what();
}
