/*
 * Tests parseJson and jsonText: deep nesting is refused with the nesting message before any
 * parsing, invalid JSON gives the library's parse_error, output is compact and keeps keys in
 * insertion order, and bytes that are not valid UTF-8 are written as U+FFFD.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>

#include "JsonValue.h"

namespace {

std::string nestedArrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Returns the exception's message, or "" when the text parsed.
std::string errorOf(const std::string& text) {
  try {
    parseJson(text);
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

}  // namespace

TEST(JsonValue, DeepTextIsRefusedUnreadWithItsReason) {
  EXPECT_EQ(parseJson(nestedArrays(64)).dump(), nestedArrays(64));
  EXPECT_EQ(errorOf(nestedArrays(65)), "nested deeper than 64 levels");
  // A million unclosed '[' get the nesting message rather than a syntax error, because the nesting
  // check runs before the parser.
  EXPECT_EQ(errorOf(std::string(1000000, '[')), "nested deeper than 64 levels");
  EXPECT_THROW(parseJson(nestedArrays(4), 3), std::runtime_error);
}

TEST(JsonValue, TextThatIsNotJsonIsRefused) {
  // The cases are: empty text, an unclosed object, trailing text, a number with a leading zero, a
  // string byte that is not UTF-8, and single quotes.
  const char* cases[] = {"", "{", R"({"a":1} x)", R"({"a":01})", "{\"a\":\"\xff\"}", R"({'a':1})"};
  for (const char* text : cases) {
    EXPECT_THROW(parseJson(text), nlohmann::json::parse_error) << text;
  }
}

// Keys stay in the order they were added, a key set again keeps its place,
// and text is written compact with strings as UTF-8.
TEST(JsonValue, WritesCompactInInsertionOrder) {
  JsonValue object;
  object["status"] = "OK";
  object["b"] = 1;
  object["a"] = true;
  // Setting an existing key again changes its value but keeps its first position, so "status"
  // stays first in the output.
  object["status"] = "ERROR";
  object["level"] = -23.4;
  object["text"] = "é \"q\" \\ / \n\x01";
  EXPECT_EQ(jsonText(object),
            R"({"status":"ERROR","b":1,"a":true,"level":-23.4,"text":"é \"q\" \\ / \n\u0001"})");
  // The written text parses back to an equal document.
  EXPECT_EQ(parseJson(jsonText(object)), object);
}

TEST(JsonValue, BytesThatAreNotUtf8AreWrittenAsReplacementCharacters) {
  const JsonValue text = std::string("a\xff" "b\xc3");
  // Both the 0xff byte and the 0xc3 that ends the text without a continuation byte become the
  // three bytes of U+FFFD.
  EXPECT_EQ(jsonText(text), "\"a\xef\xbf\xbd" "b\xef\xbf\xbd\"");
}
