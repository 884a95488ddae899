// The round trip of embed-files' generated source back to the original
// bytes, and the errors of a damaged piece.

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
