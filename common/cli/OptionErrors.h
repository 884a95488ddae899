#pragma once
// Safe error texts for command-line errors.
//
// Boost.Program_options builds an error text by replacing its placeholders
// ("%value%", "%canonical_option%", ...) until none is left, so a value that
// itself contains a placeholder ("--gain %value%") never finishes. The value
// is the user's text: its '%' signs are shown as '?' before the text is built.

#include <boost/program_options/errors.hpp>

#include <string>

// The error's text, with any user-supplied '%' replaced first.
std::string optionErrorText(boost::program_options::error& error);
