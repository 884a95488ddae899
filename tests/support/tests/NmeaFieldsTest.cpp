#include "NmeaFields.h"

#include <gtest/gtest.h>

// Empty fields are kept in their places (the tests index the fields by
// position), and the checksum is never part of the last one.
TEST(NmeaFields, EveryFieldInItsPlaceWithoutTheChecksum) {
  using Fields = std::vector<std::string>;
  EXPECT_EQ(nmeaFields("!AIVDM,2,1,3,B,55P5TL01VIaAL@7WKO@mBplU@<PDhh000000001S;AJ::4A80?4i@E53,0*3E"),
            (Fields{"!AIVDM", "2", "1", "3", "B", "55P5TL01VIaAL@7WKO@mBplU@<PDhh000000001S;AJ::4A80?4i@E53", "0"}));
  EXPECT_EQ(nmeaFields("!AIVDM,1,1,,A,,2"), (Fields{"!AIVDM", "1", "1", "", "A", "", "2"}));
  EXPECT_EQ(nmeaFields(""), Fields{""});
}
