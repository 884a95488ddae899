/*
 * Reads members of the request's "data" object by key. The reader holds only a pointer into the
 * caller's document: it stays null when "data" is missing or not an object, and then every lookup
 * reports the member as missing. text() turns numbers and booleans into their JSON text, while
 * integer() and optionalInteger() share wholeNumber.
 */
#include "RequestData.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <limits>
#include <stdexcept>

namespace {

std::runtime_error missing(const char* key) { return std::runtime_error(std::string("No such node (data.") + key + ")"); }
std::runtime_error badValue(const char* key) { return std::runtime_error(std::string("Bad value (data.") + key + ")"); }

std::optional<int32_t> wholeNumber(const JsonValue& value) {
  constexpr auto kMax = std::numeric_limits<int32_t>::max();
  constexpr auto kMin = std::numeric_limits<int32_t>::min();
  // JSON keeps non-negative integers as unsigned, so 3000000000 lands here and is refused for
  // exceeding the int32 maximum.
  if (value.is_number_unsigned()) {
    const auto number = value.get<uint64_t>();
    if (number > static_cast<uint64_t>(kMax)) return std::nullopt;
    return static_cast<int32_t>(number);
  }
  if (value.is_number_integer()) {
    const auto number = value.get<int64_t>();
    if (number < kMin || number > kMax) return std::nullopt;
    return static_cast<int32_t>(number);
  }
  // A float such as 20.0 is neither integer nor string and is refused.
  if (!value.is_string()) return std::nullopt;
  const auto& text = value.get_ref<const std::string&>();
  int32_t number = 0;
  const char* end = text.data() + text.size();
  // from_chars takes no leading '+' or space, so "+20" and " 20" fail; "20x" stops short of end
  // and fails; "99999999999" fails as out of range.
  const auto result = std::from_chars(text.data(), end, number);
  if (text.empty() || result.ec != std::errc() || result.ptr != end) return std::nullopt;
  return number;
}

}  // namespace

RequestData::RequestData(const JsonValue& requestDocument) {
  if (!requestDocument.is_object()) return;
  const auto data = requestDocument.find("data");
  if (data != requestDocument.end() && data->is_object()) data_ = &*data;
}

const JsonValue* RequestData::member(const char* key) const {
  if (data_ == nullptr) return nullptr;
  const auto found = data_->find(key);
  return found == data_->end() ? nullptr : &*found;
}

std::string RequestData::text(const char* key) const {
  const JsonValue* value = member(key);
  if (value == nullptr) throw missing(key);
  if (value->is_string()) return value->get<std::string>();
  // 1.5 gives "1.5" and true gives "true".
  if (value->is_number() || value->is_boolean()) return value->dump();
  throw badValue(key);
}

int32_t RequestData::integer(const char* key) const {
  const JsonValue* value = member(key);
  if (value == nullptr) throw missing(key);
  const auto number = wholeNumber(*value);
  if (!number) throw badValue(key);
  return *number;
}

std::optional<int32_t> RequestData::optionalInteger(const char* key) const {
  const JsonValue* value = member(key);
  // A member that is present but not a whole number gives nothing rather than throwing.
  return value == nullptr ? std::nullopt : wholeNumber(*value);
}
