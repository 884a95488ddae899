#include "JsonValue.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

JsonValue parseJson(std::string_view text, std::size_t maxDepth) {
  // The nesting is checked first so that a hostile text costs one pass over
  // its bytes and no memory for levels nobody reads.
  if (!jsonNestingWithin(text, maxDepth)) {
    throw std::runtime_error("nested deeper than " + std::to_string(maxDepth) + " levels");
  }
  return JsonValue::parse(text);
}

std::string jsonText(const JsonValue& value) {
  return value.dump(-1, ' ', false, JsonValue::error_handler_t::replace);
}
