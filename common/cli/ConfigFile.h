#pragma once
// Configuration files in Boost.Program_options' format, read line by line so
// that every error names the file and the line ("kestrix.conf:12: ...").
//
//   # comment              (also after a value: "gain = 40.2  # dB")
//   freq = 131550000       the command line's option names, without "--"
//   freq = 131725000       a repeatable option: one line per value
//   no-console = true      a switch: true/false, yes/no, on/off, 1/0
//
// Values from the file only fill options the command line left out: the
// command line always wins, for repeatable options too (one --freq on the
// command line replaces every freq line of the file). Sections ("[name]")
// and the option "config" itself are not accepted in a file.

#include <boost/program_options/errors.hpp>
#include <boost/program_options/options_description.hpp>
#include <boost/program_options/variables_map.hpp>

#include <iosfwd>
#include <string>

class ConfigFileError : public boost::program_options::error {
 public:
  using boost::program_options::error::error;
};

// Reads `in`, named `fileName` in error texts, and stores its options into
// `vm` except those `vm` already holds (call it after storing the command
// line, before notify). Throws ConfigFileError "<file>:<line>: <problem>".
void storeConfigFile(std::istream& in, const std::string& fileName,
                     const boost::program_options::options_description& options,
                     boost::program_options::variables_map& vm);

// The same for the file at `path`; a file that cannot be read is a ConfigFileError.
void storeConfigFile(const std::string& path, const boost::program_options::options_description& options,
                     boost::program_options::variables_map& vm);
