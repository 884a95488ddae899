/*
 * Checks that the payload drops CRLF, passes channel B and fragment sentences unchanged, rounds a
 * level of -23.44 to -23.4, and escapes quote, backslash and control bytes.
 */
#include <gtest/gtest.h>

#include "AisMqttPayload.h"

TEST(AisMqttPayload, ChannelAndSentenceWithoutLineEnd) {
  EXPECT_EQ(aisMqttPayload('A', "!AIVDM,1,1,,A,13aEOK?P00PD2wVMdLDRhgvL289?,0*26\r\n"),
            R"({"channel":"A","nmea":"!AIVDM,1,1,,A,13aEOK?P00PD2wVMdLDRhgvL289?,0*26"})");
  EXPECT_EQ(aisMqttPayload('B', "!AIVDM,2,2,3,B,88888888880,2*27"),
            R"({"channel":"B","nmea":"!AIVDM,2,2,3,B,88888888880,2*27"})");
  EXPECT_EQ(aisMqttPayload('A', "!AIVDM,1,1,,A,13aEOK?P00PD2wVMdLDRhgvL289?,0*26\r\n", -23.44f),
            R"({"channel":"A","nmea":"!AIVDM,1,1,,A,13aEOK?P00PD2wVMdLDRhgvL289?,0*26","level":-23.4})");
  // Not in NMEA, but the object stays valid JSON whatever the text holds.
  EXPECT_EQ(aisMqttPayload('A', "a\"b\\c\x01"), R"({"channel":"A","nmea":"a\"b\\c\u0001"})");
}
