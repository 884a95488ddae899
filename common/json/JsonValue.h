#pragma once
// The program's one JSON document type, and reading and writing it.
//
// Documents are nlohmann's, with object keys kept in the order they were
// added, so an answer reads in the order its writer put it together.

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <string>
#include <string_view>

#include "JsonNesting.h"

using JsonValue = nlohmann::ordered_json;

// Reads one JSON text (nothing but white space may follow it). Text that
// nests arrays and objects deeper than `maxDepth` levels is refused before
// it is parsed (std::runtime_error "nested deeper than N levels"); text that
// is not JSON, or whose strings are not UTF-8, throws the library's
// parse_error. Both are std::exception with a message that says why.
JsonValue parseJson(std::string_view text, std::size_t maxDepth = kMaxJsonNesting);

// The document as compact JSON text. Strings are written as UTF-8; a byte
// that is not part of valid UTF-8 becomes U+FFFD (message texts come off the
// air and from other receivers and may hold anything).
std::string jsonText(const JsonValue& value);
