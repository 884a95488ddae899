#pragma once
// Kestrix's command line: the option table as the help lists it, and parsing.

#include <boost/program_options.hpp>

#include "AcarsDemodulatorChoice.h"

#include <cstdint>
#include <vector>

namespace kestrix {

// The complete option table under the caption "Program options".
boost::program_options::options_description makeOptionsDescription();

// Parses, stores and notifies; --config adds the file's options that the
// command line leaves out. Throws boost::program_options::error on unknown
// options, missing values and values that do not convert (ConfigFileError,
// naming the file and line, for those of the file).
boost::program_options::variables_map parseCommandLine(int argc, const char* const argv[],
                                                       const boost::program_options::options_description& options);

// The channel frequencies in the order given (several values after one --freq
// and repeated --freq options compose).
std::vector<uint32_t> channelFrequencies(const boost::program_options::variables_map& vm);

// True when any input feed option is present.
bool hasInputFeedOption(const boost::program_options::variables_map& vm);

// The tuner gain in tenths of dB for a --gain value: the single-precision
// product rounded down (49.6 gives 496, 0.05 gives 0).
int gainTenthsOfDb(float gainDb);

// The --demodulator choice, or the default.
AcarsDemodulator demodulatorChoice(const boost::program_options::variables_map& vm);

}  // namespace kestrix
