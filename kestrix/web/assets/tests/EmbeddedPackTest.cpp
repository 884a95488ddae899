// The packing used for the built-in web files: Base64, gzip, and the round
// trip of embed-files' generated source back to the original bytes.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "EmbeddedPack.h"

namespace kx_embedded {
extern const PackedFile kRoundTripFiles[];
extern const std::size_t kRoundTripFilesCount;
}  // namespace kx_embedded

namespace {

using kx_embedded::PackedFile;

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  std::ostringstream data;
  data << in.rdbuf();
  return data.str();
}

const PackedFile* roundTripFile(const std::string& name) {
  for (std::size_t i = 0; i < kx_embedded::kRoundTripFilesCount; ++i) {
    if (name == kx_embedded::kRoundTripFiles[i].name) return &kx_embedded::kRoundTripFiles[i];
  }
  return nullptr;
}

// Expects `fn` to throw std::runtime_error whose text holds `needle`.
template <typename Fn>
void expectRuntimeError(Fn fn, const std::string& needle) {
  try {
    fn();
    ADD_FAILURE() << "no exception; expected one mentioning " << needle;
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find(needle), std::string::npos) << e.what();
  }
}

TEST(web_assets_Base64, KnownVectorsBothWays) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},       {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
      {std::string("\0\xff\xfe", 3), "AP/+"},
  };
  for (const auto& [bytes, text] : cases) {
    EXPECT_EQ(kx_embedded::base64Encode(bytes), text);
    EXPECT_EQ(kx_embedded::base64Decode(text), bytes) << text;
  }
}

TEST(web_assets_Base64, RejectsMalformedText) {
  const char* cases[] = {
      "Zg=",       // not a multiple of 4
      "Zm9",       // same
      "Zm!v",      // character outside the alphabet
      "Zg==Zm9v",  // padding before the end
      "Zm9v\n",    // white space is not skipped
      "Z===",      // too much padding
  };
  for (const char* text : cases) {
    EXPECT_THROW(kx_embedded::base64Decode(text), std::runtime_error) << text;
  }
}

TEST(web_assets_Gzip, RoundTripAndDamage) {
  std::string bytes;
  for (int i = 0; i < 5000; ++i) bytes += static_cast<char>(i * 7 % 251);
  const std::string packed = kx_embedded::gzip(bytes);
  EXPECT_EQ(kx_embedded::gunzip(packed), bytes);
  EXPECT_EQ(kx_embedded::gunzip(kx_embedded::gzip("")), "");
  // Same input, same bytes: no time stamp in the header.
  EXPECT_EQ(kx_embedded::gzip(bytes), packed);

  std::string flipped = packed;
  flipped[packed.size() / 2] ^= 0x55;
  EXPECT_THROW(kx_embedded::gunzip(flipped), std::runtime_error);
  EXPECT_THROW(kx_embedded::gunzip(packed.substr(0, packed.size() - 6)), std::runtime_error);
  EXPECT_THROW(kx_embedded::gunzip("not gzip at all"), std::runtime_error);

  // A small stream that unpacks to far more than the limit is cut off.
  const std::string bomb = kx_embedded::gzip(std::string(4 << 20, 'a'));
  EXPECT_LT(bomb.size(), 8192u);
  EXPECT_EQ(kx_embedded::gunzip(bomb, 4 << 20).size(), 4u << 20);
  EXPECT_THROW(kx_embedded::gunzip(bomb, (4 << 20) - 1), std::length_error);
  EXPECT_EQ(kx_embedded::gunzip(packed, bytes.size()), bytes);
}

// The fixture set went through embed-files at build time (pieces of at most
// 64 characters); every file must come back byte for byte.
TEST(web_assets_EmbedFiles, GeneratedSourceUnpacksToTheOriginalFiles) {
  ASSERT_EQ(kx_embedded::kRoundTripFilesCount, 4u);
  for (std::size_t i = 0; i < kx_embedded::kRoundTripFilesCount; ++i) {
    const PackedFile& file = kx_embedded::kRoundTripFiles[i];
    EXPECT_EQ(kx_embedded::unpack(file), readFile(std::string(KX_ROUNDTRIP_ROOT) + "/" + file.name)) << file.name;
    for (std::size_t p = 0; p < file.pieceCount; ++p) EXPECT_LE(std::string(file.pieces[p]).size(), 64u);
  }
  const PackedFile* empty = roundTripFile("empty.txt");
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(kx_embedded::unpack(*empty), "");
  const PackedFile* noise = roundTripFile("noise.bin");
  ASSERT_NE(noise, nullptr);
  EXPECT_GT(noise->pieceCount, 10u);
  EXPECT_NE(roundTripFile("it's here.txt"), nullptr);
}

// A damaged piece is a build defect; the error must say which file it is.
TEST(web_assets_EmbedFiles, DamagedPiecesThrowNamingTheFile) {
  const PackedFile* noise = roundTripFile("noise.bin");
  ASSERT_NE(noise, nullptr);
  const std::vector<std::string> good(noise->pieces, noise->pieces + noise->pieceCount);

  auto unpackPieces = [](const std::vector<std::string>& pieces) {
    std::vector<const char*> pointers;
    for (const std::string& p : pieces) pointers.push_back(p.c_str());
    const PackedFile file{"js/broken.js", pointers.data(), pointers.size()};
    return kx_embedded::unpack(file);
  };

  std::vector<std::string> changed = good;  // a valid Base64 character swapped: the data no longer matches
  std::string& middle = changed[changed.size() / 2];
  middle[10] = middle[10] == 'A' ? 'B' : 'A';
  std::vector<std::string> badChar = good;  // outside the alphabet
  badChar[1][3] = '%';
  std::vector<std::string> missingLast(good.begin(), good.end() - 1);  // gzip stream cut short
  std::vector<std::string> missingMiddle = good;
  missingMiddle.erase(missingMiddle.begin() + 2);

  for (const auto& pieces : {changed, badChar, missingLast, missingMiddle}) {
    expectRuntimeError([&] { unpackPieces(pieces); }, "js/broken.js");
  }
  EXPECT_EQ(unpackPieces(good), kx_embedded::unpack(*noise));
}

}  // namespace
