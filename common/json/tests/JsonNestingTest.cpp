#include <gtest/gtest.h>

#include <string>

#include "JsonNesting.h"

namespace {

std::string nested(std::size_t depth, char open = '[', char close = ']') {
  return std::string(depth, open) + std::string(depth, close);
}

}  // namespace

TEST(JsonNesting, SixtyFourLevelsPassAndSixtyFiveDoNot) {
  EXPECT_TRUE(jsonNestingWithin(nested(64)));
  EXPECT_FALSE(jsonNestingWithin(nested(65)));
  EXPECT_FALSE(jsonNestingWithin(nested(65, '{', '}')));
  EXPECT_FALSE(jsonNestingWithin(std::string(100000, '[')));  // never closed
  EXPECT_TRUE(jsonNestingWithin(nested(3), 3));
  EXPECT_FALSE(jsonNestingWithin(nested(4), 3));
}

TEST(JsonNesting, CountsOnlyBracketsOutsideStrings) {
  const struct {
    std::string text;
    bool within;  // at most 2 levels
  } cases[] = {
      {R"({"a": [1, 2], "b": {"c": "[[[[{{{{"}})", true},
      {R"({"a": "\"[[[[", "b": 1})", true},       // an escaped quote does not end the string
      {R"({"a": "\\", "b": [[1]]})", false},      // an escaped backslash does
      {R"([1], [2], [3], {"x": [4]})", true},     // siblings do not add up
      {R"(]]]]]][[)", true},                      // stray closing brackets do not lower the count below 0
      {R"({"a": [{"b": 1}]})", false},
      {"", true},
  };
  for (const auto& c : cases) EXPECT_EQ(jsonNestingWithin(c.text, 2), c.within) << c.text;
}
