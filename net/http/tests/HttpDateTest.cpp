/*
 * Tests that httpDate writes Unix seconds as an English date in GMT, and that parseHttpDate reads
 * four layouts back to seconds, including a lower-case month name, and gives 0 for text it cannot
 * read.
 */
#include <gtest/gtest.h>

#include <string>

#include "HttpDate.h"

TEST(HttpDate, FormatsInEnglishUtc) {
  EXPECT_EQ(httpDate(1543829504), "Mon, 03 Dec 2018 09:31:44 GMT");
  EXPECT_EQ(httpDate(0), "Thu, 01 Jan 1970 00:00:00 GMT");
}

TEST(HttpDate, ParsesTheFourLayouts) {
  const struct {
    const char* text;
    int64_t seconds;
  } cases[] = {
      {"Mon, 03 Dec 2018 09:31:44 GMT", 1543829504},
      {"03 Dec 2018 09:31:44", 1543829504},
      {"03/Dec/2018 09:31:44", 1543829504},
      {"03-dec-2018 09:31:44", 1543829504},
      {"Thu, 29 Feb 2024 12:00:00 GMT", 1709208000},
      {"Sun, 01 Jan 1970 00:00:00 GMT", 0},  // the year must be after 1970
      {"Mon, 03 Foo 2018 09:31:44 GMT", 0},
      {"yesterday", 0},
      {"", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(parseHttpDate(c.text), c.seconds) << c.text;
}

TEST(HttpDate, LeapYearsCountTheirLeapDayFromMarchOn) {
  EXPECT_EQ(parseHttpDate("Mon, 01 Jan 2024 00:00:00 GMT"), 1704067200);
  EXPECT_EQ(parseHttpDate("Thu, 29 Feb 2024 23:59:59 GMT"), 1709251199);
  EXPECT_EQ(parseHttpDate("Fri, 01 Mar 2024 00:00:00 GMT"), 1709251200);
  EXPECT_EQ(parseHttpDate("Tue, 01 Feb 2000 00:00:00 GMT"), 949363200);
  EXPECT_EQ(parseHttpDate("Fri, 01 Feb 2100 00:00:00 GMT"), 4105123200);
  // Round trips from 2000 to the end of 2100. The step of 13 days and 3607 seconds shifts the time
  // of day on each pass and crosses both the leap day of 2000 and the missing one of 2100.
  for (int64_t t = 946684800; t < 4133980800; t += 86400 * 13 + 3607) {
    ASSERT_EQ(parseHttpDate(httpDate(t)), t) << httpDate(t);
  }
}
