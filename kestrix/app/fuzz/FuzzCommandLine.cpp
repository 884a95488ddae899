// Fuzz target: the command line. Arguments are separated by NUL bytes; every
// input must end in a parsed map or an option error with a finite text.
#include "KestrixOptions.h"
#include "OptionErrors.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> args{"kestrix"};
  std::string current;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      args.push_back(current);
      current.clear();
    } else {
      current.push_back(static_cast<char>(data[i]));
    }
  }
  args.push_back(current);
  std::vector<const char*> argv;
  for (const auto& a : args) argv.push_back(a.c_str());

  static const auto options = kestrix::makeOptionsDescription();
  try {
    const auto vm = kestrix::parseCommandLine(static_cast<int>(argv.size()), argv.data(), options);
    (void)kestrix::channelFrequencies(vm);
    (void)kestrix::hasInputFeedOption(vm);
    (void)kestrix::readOptions(vm).hasInputFeed();
  } catch (boost::program_options::error& e) {
    (void)optionErrorText(e);
  }
  return 0;
}
