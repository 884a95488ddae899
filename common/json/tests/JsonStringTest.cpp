/*
 * Checks appendJsonString against the exact expected JSON for each kind of character, and for
 * ASCII input checks that a JSON parser reads the result back as the original text.
 */
#include "JsonString.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

TEST(JsonString, EscapesWhatJsonRequires) {
  struct Case {
    std::string text;
    std::string json;
  };
  const Case cases[] = {
      {"", R"("")"},
      {"!AIVDM,1,1,,A,13aEOK?P00PD2wVMdLDRhgvL289?,0*26", R"("!AIVDM,1,1,,A,13aEOK?P00PD2wVMdLDRhgvL289?,0*26")"},
      {"a\"b\\c/d", R"("a\"b\\c/d")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"DEL\x7f", "\"DEL\x7f\""},
      {"\xb0", R"("\u00b0")"},
  };
  for (const Case& c : cases) {
    // `out` starts non-empty to show that the function appends after existing text and does not
    // replace it.
    std::string out = "x";
    appendJsonString(out, c.text);
    EXPECT_EQ(out, "x" + c.json);
    // Whatever went in reads back the same (bytes above 0x7f as code points).
    if (isAscii(c.text)) {
      EXPECT_EQ(nlohmann::json::parse(c.json).get<std::string>(), c.text);
    }
  }
}

TEST(JsonString, AsciiMeansNoByteAbove0x7f) {
  EXPECT_TRUE(isAscii(""));
  EXPECT_TRUE(isAscii("plain \x7f text"));
  EXPECT_FALSE(isAscii("caf\xc3\xa9"));
}
