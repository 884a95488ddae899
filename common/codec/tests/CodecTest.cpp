// Base64 and gzip, as the HTTP client and the packed web files use them.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>

#include "Base64.h"
#include "Gzip.h"

namespace {

TEST(codec_Base64, KnownVectorsBothWays) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},       {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
      {std::string("\0\xff\xfe", 3), "AP/+"},
  };
  for (const auto& [bytes, text] : cases) {
    EXPECT_EQ(base64Encode(bytes), text);
    EXPECT_EQ(base64Decode(text), bytes) << text;
  }
}

TEST(codec_Base64, RejectsMalformedText) {
  const char* cases[] = {
      "Zg=",       // not a multiple of 4
      "Zm9",       // same
      "Zm!v",      // character outside the alphabet
      "Zg==Zm9v",  // padding before the end
      "Zm9v\n",    // white space is not skipped
      "Z===",      // too much padding
  };
  for (const char* text : cases) {
    EXPECT_THROW(base64Decode(text), std::runtime_error) << text;
  }
}

TEST(codec_Gzip, RoundTripAndDamage) {
  std::string bytes;
  for (int i = 0; i < 5000; ++i) bytes += static_cast<char>(i * 7 % 251);
  const std::string packed = gzip(bytes);
  EXPECT_EQ(gunzip(packed), bytes);
  EXPECT_EQ(gunzip(gzip("")), "");
  // Same input, same bytes: no time stamp in the header.
  EXPECT_EQ(gzip(bytes), packed);

  std::string flipped = packed;
  flipped[packed.size() / 2] ^= 0x55;
  EXPECT_THROW(gunzip(flipped), std::runtime_error);
  EXPECT_THROW(gunzip(packed.substr(0, packed.size() - 6)), std::runtime_error);
  EXPECT_THROW(gunzip("not gzip at all"), std::runtime_error);

  // A small stream that unpacks to far more than the limit is cut off.
  const std::string bomb = gzip(std::string(4 << 20, 'a'));
  EXPECT_LT(bomb.size(), 8192u);
  EXPECT_EQ(gunzip(bomb, 4 << 20).size(), 4u << 20);
  EXPECT_THROW(gunzip(bomb, (4 << 20) - 1), std::length_error);
  EXPECT_EQ(gunzip(packed, bytes.size()), bytes);
}

}  // namespace
