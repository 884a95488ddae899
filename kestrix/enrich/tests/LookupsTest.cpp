/*
 * Tests the lookup helpers. The address table maps an aircraft address to a country and a flag
 * file. The flight-number converter turns a two-character prefix into a three-letter code and
 * drops leading zeros. ImageLookup resolves image keys in the configured silhouette and banner
 * directories. The fixture clears those global directories after each case.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "AddressCountries.h"
#include "FlightNumbers.h"
#include "ImageLookup.h"
#include "TempDir.h"

namespace fs = std::filesystem;

TEST(AddressCountries, BlocksMatchInclusiveOfBothBounds) {
  struct Case {
    uint32_t address;
    const char* country;
    const char* flag;
  };
  // Block bounds are inclusive: 0x4CA000 and 0x4CAFFF match and 0x4CB000 does not. Addresses in no
  // block, including values above 0xFFFFFF, give empty strings for both country and flag.
  const Case cases[] = {
      {0x4CA123, "Ireland", "Ireland.bmp"},
      {0x4CA000, "Ireland", "Ireland.bmp"},
      {0x4CAFFF, "Ireland", "Ireland.bmp"},
      {0x4CB000, "", ""},
      {0x008000, "South Africa", "South_Africa.bmp"},
      {0x038ABC, "Cote d'Ivoire", "Cote_d'Ivoire.bmp"},
      {0xA00001, "United States", "United_States.bmp"},
      {0xF00000, "ICAO_(1)", "ICAO.bmp"},
      {0xF093FF, "ICAO_(2)", "ICAO.bmp"},
      {0x004000, "Zimbabwe", "Zimbabwe.bmp"},
      {0, "", ""},
      {1, "", ""},
      {0xFFFFFF, "", ""},
      {0xFFFFFFFF, "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(countryForAddress(c.address), c.country) << std::hex << c.address;
    EXPECT_EQ(flagForAddress(c.address), c.flag) << std::hex << c.address;
  }
}

TEST(FlightNumbers, PrefixIsRewrittenAndLeadingZerosDropped) {
  // Leading zeros go only while a non-zero character follows, so "BA000" keeps its zeros and
  // "BA0A" becomes "BAWA". The prefix must match exactly: "7i" converts but "7I" and "ba" do not.
  const std::pair<const char*, const char*> cases[] = {
      {"BA0012", "BAW12"}, {"BA12", "BAW12"},   {"BA000", "BAW000"}, {"BA", "BAW"},   {"BA0", "BAW0"},
      {"U20012A", "EZY12A"}, {"7i123", "INC123"}, {"7I123", ""},     {"ba0012", ""},  {"B", ""},
      {"", ""},            {"XX123", ""},       {"LH0400", "DLH400"}, {"El01", "ANK1"}, {"BA0A", "BAWA"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(convertFlightId(in), out) << in;
}

class ImageDirectory : public ::testing::Test {
 protected:
  void TearDown() override { setImageDirectories("", ""); }
  void touch(const std::string& name) { std::ofstream(dir.file(name)) << "BM"; }

  TempDir dir{"kx-images"};
};

TEST_F(ImageDirectory, FileAddedLaterIsFoundAndThenRemembered) {
  setImageDirectories(dir.path(), "");
  EXPECT_EQ(silhouetteFor("A320"), "");
  // A miss is not remembered: the file created next is found on the following call. A hit is
  // remembered even after its file is removed.
  EXPECT_EQ(silhouetteFor("A320"), "");  // asked again, still missing
  touch("A320.bmp");
  EXPECT_EQ(silhouetteFor("A320"), "/img/silhouettes/A320.bmp");
  fs::remove(dir.file("A320.bmp"));
  EXPECT_EQ(silhouetteFor("A320"), "/img/silhouettes/A320.bmp");  // a found image stays reported
  EXPECT_EQ(logoFor("BAW"), "");  // no banner directory configured
}

TEST_F(ImageDirectory, KeysAreUsedAsTheyAreAndMustNameAFileInTheDirectory) {
  setImageDirectories("", dir.file("banners"));
  fs::create_directories(dir.file("banners/sub"));
  touch("banners/BAW.bmp");
  touch("banners/sub/X.bmp");
  touch("OUT.bmp");
  fs::create_directories(dir.file("banners/DIR.bmp"));
  // The key must name a regular .bmp file directly in the directory, matched exactly. Keys with a
  // subdirectory or a parent reference, a directory named like an image, and the empty key all
  // give nothing.
  EXPECT_EQ(logoFor("BAW"), "/img/banners/BAW.bmp");
  EXPECT_EQ(logoFor("baw"), "");
  EXPECT_EQ(logoFor("sub/X"), "");
  EXPECT_EQ(logoFor("../OUT"), "");
  EXPECT_EQ(logoFor("DIR"), "");  // a directory is not an image
  EXPECT_EQ(logoFor(""), "");
  EXPECT_EQ(silhouetteFor("BAW"), "");
}

TEST(ImageLookupUnconfigured, NeverTouchesTheFileSystem) {
  // An empty or nonexistent directory yields an empty path for any key.
  ImageLookup lookup("", "/img/silhouettes/");
  EXPECT_EQ(lookup.find("A320"), "");
  ImageLookup missing("/nonexistent/directory", "/img/banners/");
  EXPECT_EQ(missing.find("BAW"), "");
}
