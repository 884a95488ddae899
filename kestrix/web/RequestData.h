#pragma once
// The "data" member of a JSON API request, as the commands read it. A value
// may come as a JSON number or as a string holding one: the page sends
// numbers ("offset": 20), older clients send strings ("offset": "20").

#include <cstdint>
#include <optional>
#include <string>

#include "JsonValue.h"

class RequestData {
 public:
  // `requestDocument` is the whole request; it must outlive this reader.
  explicit RequestData(const JsonValue& requestDocument);

  // A string as it is, a number or boolean as its JSON text. Throws
  // std::runtime_error "No such node (data.<key>)" when the member is
  // missing, "Bad value (data.<key>)" for null, an object or an array.
  std::string text(const char* key) const;
  // A whole number within 32 bits: a JSON integer, or a string of decimal
  // digits with an optional '-'. Throws like text().
  int32_t integer(const char* key) const;
  // The same, or nothing when the member is missing or not such a number.
  std::optional<int32_t> optionalInteger(const char* key) const;

 private:
  const JsonValue* member(const char* key) const;  // null when missing

  const JsonValue* data_ = nullptr;  // null unless the request has a "data" object
};
