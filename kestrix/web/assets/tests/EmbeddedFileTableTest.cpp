// The built-in web files as the program sees them: the exact set of names,
// each one equal to its file under www/, and the formats the web server and
// the page rely on.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "EmbeddedFileTable.h"

namespace {

// Flag base names. The table test turns each into "img/flags/<name>.bmp" and the BMP test checks
// every one, so a flag file added under www/ also needs its name here.
const char* const kFlagNames[] = {
    "Afghanistan", "Afghanistan_Mil", "Albania", "Albania_Mil", "Algeria", "Algeria_Mil", "Andorra", "Angola",
    "Angola_Mil", "Anguilla", "Antigua_and_Barbuda", "Argentina", "Argentina_Mil", "Armenia", "Armenia_Mil",
    "Aruba", "Australia", "Australia_Mil", "Austria", "Austria_Mil", "Azerbaijan", "Azerbaijan_Mil", "Bahamas",
    "Bahamas_Mil", "Bahrain", "Bahrain_Mil", "Bangladesh", "Bangladesh_Mil", "Barbados", "Barbados_Mil",
    "Belarus", "Belarus_Mil", "Belgium", "Belgium_Mil", "Belize", "Belize_Mil", "Benin", "Benin_Mil",
    "Bermuda", "Bhutan", "Blank", "Bolivia", "Bolivia_Mil", "Bosnia", "Bosnia_Mil", "Botswana", "Botswana_Mil",
    "Brazil", "Brazil_Mil", "British_Virgin_Islands", "Brunei", "Brunei_Mil", "Bulgaria", "Bulgaria_Mil",
    "Burkina_Faso", "Burkina_Faso_Mil", "Burundi", "Burundi_Mil", "Cambodia", "Cambodia_Mil", "Cameroon",
    "Cameroon_Mil", "Canada", "Canada_Mil", "Cape_Verde", "Cayman_Islands", "Central_African_Republic",
    "Central_African_Republic_Mil", "Chad", "Chad_Mil", "Chechnya_Mil", "Chile", "Chile_Mil", "China",
    "China_Hong_Kong", "China_Macau", "China_Mil", "Colombia", "Colombia_Mil", "Comoros", "Comoros_Mil",
    "Congo-DRC", "Congo-DRC_Mil", "Congo-ROC", "Congo-ROC_Mil", "CongoDRC", "CongoDRC_Mil", "CongoROC",
    "CongoROC_Mil", "Cook_Islands", "Costa_Rica", "Costa_Rica_Mil", "Cote_d'Ivoire", "Cote_d'Ivoire_Mil",
    "Croatia", "Croatia_Mil", "Cuba", "Cuba_Mil", "Cyprus", "Cyprus_Mil", "Czech_Republic",
    "Czech_Republic_Mil", "Denmark", "Denmark_Mil", "Djibouti", "Djibouti_Mil", "Dominica",
    "Dominican_Republic", "Dominican_Republic_Mil", "Ecuador", "Ecuador_Mil", "Egypt", "Egypt_Mil",
    "El_Salvador", "El_Salvador_Mil", "Equatorial_Guinea", "Equatorial_Guinea_Mil", "Eritrea", "Eritrea_Mil",
    "Estonia", "Estonia_Mil", "Ethiopia", "Ethiopia_Mil", "Falkland_Islands", "Fiji", "Finland", "Finland_Mil",
    "France", "France_Mil", "Gabon", "Gabon_Mil", "Gambia", "Gambia_Mil", "Georgia", "Georgia_Mil", "Germany",
    "Germany_Mil", "Ghana", "Ghana_Mil", "Gibraltar", "Greece", "Greece_Mil", "Grenada", "Guatemala",
    "Guatemala_Mil", "Guernsey", "Guinea", "Guinea-Bissau", "Guinea-Bissau_Mil", "GuineaBissau",
    "GuineaBissau_Mil", "Guinea_Mil", "Guyana", "Guyana_Mil", "Haiti", "Haiti_Mil", "Honduras", "Honduras_Mil",
    "Hungary", "Hungary_Mil", "ICAO", "Iceland", "Iceland_Mil", "India", "India_Mil", "Indonesia",
    "Indonesia_Mil", "Iran", "Iran_Mil", "Iraq", "Iraq_Mil", "Ireland", "Ireland_Mil", "Isle_of_Man", "Israel",
    "Israel_Mil", "Italy", "Italy_Mil", "Ivory_Coast", "Ivory_Coast_Mil", "Jamaica", "Jamaica_Mil", "Japan",
    "Japan_Mil", "Jersey", "Jordan", "Jordan_Mil", "Kazakhstan", "Kazakhstan_Mil", "Kenya", "Kenya_Mil",
    "Kiribati", "Korea_North", "Korea_North_Mil", "Korea_South", "Korea_South_Mil", "Kuwait", "Kuwait_Mil",
    "Kyrgyzstan", "Kyrgyzstan_Mil", "Laos", "Laos_Mil", "Latvia", "Latvia_Mil", "Lebanon", "Lebanon_Mil",
    "Lesotho", "Lesotho_Mil", "Liberia", "Liberia_Mil", "Libya", "Libya_Mil", "Liechtenstein", "Lithuania",
    "Lithuania_Mil", "Luxembourg", "Luxembourg_Mil", "Macedonia", "Macedonia_Mil", "Madagascar",
    "Madagascar_Mil", "Malawi", "Malawi_Mil", "Malaysia", "Malaysia_Mil", "Maldives", "Mali", "Mali_Mil",
    "Malta", "Malta_Mil", "Marshall_Islands", "Mauritania", "Mauritania_Mil", "Mauritius", "Mexico",
    "Mexico_Mil", "Micronesia", "Moldova", "Moldova_Mil", "Monaco", "Mongolia", "Mongolia_Mil", "Monserrat",
    "Montenegro", "Montenegro_Mil", "Morocco", "Morocco_Mil", "Mozambique", "Mozambique_Mil", "Myanmar",
    "Myanmar_Mil", "NATO", "Namibia", "Namibia_Mil", "Nauru", "Nepal", "Nepal_Mil", "Netherlands",
    "Netherlands_Antilles", "Netherlands_Mil", "New_Zealand", "New_Zealand_Mil", "Nicaragua", "Nicaragua_Mil",
    "Niger", "Niger_Mil", "Nigeria", "Nigeria_Mil", "NoFlag", "Norway", "Norway_Mil", "Not_Allocated", "Oman",
    "Oman_Mil", "Pakistan", "Pakistan_Mil", "Palau", "Panama", "Panama_Mil", "Papua_New_Guinea",
    "Papua_New_Guinea_Mil", "Paraguay", "Paraguay_Mil", "Peru", "Peru_Mil", "Philippines", "Philippines_Mil",
    "Poland", "Poland_Mil", "Portugal", "Portugal_Mil", "Qatar", "Qatar_Mil", "Romania", "Romania_Mil",
    "Russia", "Russia_Mil", "Rwanda", "Rwanda_Mil", "Samoa", "San_Marino", "Sao_Tome_Principe",
    "Sao_Tome_Principe_Mil", "Saudi_Arabia", "Saudi_Arabia_Mil", "Senegal", "Senegal_Mil", "Serbia",
    "Serbia_Mil", "Seychelles", "Seychelles_Mil", "Sierra_Leone", "Sierra_Leone_Mil", "Singapore",
    "Singapore_Mil", "Slovakia", "Slovakia_Mil", "Slovenia", "Slovenia_Mil", "Solomon_Islands", "Somalia",
    "Somalia_Mil", "South_Africa", "South_Africa_Mil", "South_Sudan", "South_Sudan_Mil", "Spain", "Spain_Mil",
    "Sri_Lanka", "Sri_Lanka_Mil", "St_Helena", "St_Kitts_and_Nevis", "St_Lucia", "St_Pierre_and_Miquelon",
    "St_Vincent", "Sudan", "Sudan_Mil", "Suriname", "Suriname_Mil", "Swaziland", "Swaziland_Mil", "Sweden",
    "Sweden_Mil", "Switzerland", "Switzerland_Mil", "Syria", "Syria_Mil", "Taiwan", "Taiwan_Mil", "Tajikistan",
    "Tajikistan_Mil", "Tanzania", "Tanzania_Mil", "Thailand", "Thailand_Mil", "Timor-Leste", "TimorLeste",
    "Togo", "Togo_Mil", "Tonga", "Trinidad_and_Tobago", "Trinidad_and_Tobago_Mil", "Tunisia", "Tunisia_Mil",
    "Turkey", "Turkey_Mil", "Turkmenistan", "Turkmenistan_Mil", "Turks_and_Caicos", "Tuvalu", "Uganda",
    "Uganda_Mil", "Ukraine", "Ukraine_Mil", "United_Arab_Emirates", "United_Arab_Emirates_Mil",
    "United_Kingdom", "United_Kingdom_Mil", "United_Nations", "United_States", "United_States_Mil",
    "United_States_Mil2", "Uruguay", "Uruguay_Mil", "Uzbekistan", "Uzbekistan_Mil", "Vanuatu", "Vatican_City",
    "Venezuela", "Venezuela_Mil", "Viet-Nam", "Viet-Nam_Mil", "VietNam", "VietNam_Mil", "Yemen", "Yemen_Mil",
    "Zambia", "Zambia_Mil", "Zimbabwe", "Zimbabwe_Mil",
};

// Every embedded path that is not a flag, written as a table key: relative to the web root, with
// no leading slash.
const char* const kOtherNames[] = {
    "index.html",
    "css/bootstrap.min.css", "css/local.css",
    "js/bootstrap.min.js", "js/jquery-3.3.1.min.js", "js/jquery.cookie.js", "js/local-app.js", "js/rpc.js",
    "fonts/glyphicons-halflings-regular.eot", "fonts/glyphicons-halflings-regular.svg",
    "fonts/glyphicons-halflings-regular.ttf", "fonts/glyphicons-halflings-regular.woff",
    "fonts/glyphicons-halflings-regular.woff2",
    "img/kestrix-logo.png", "img/empty.jpg", "img/favicon.ico",
    "img/ind-active.png", "img/ind-idle.png", "img/ind-inactive.png",
    "img/paperclip.png", "img/route.png", "img/stantion.png",
};

// The first call unpacks every file; an unpack error throws out of whichever test calls it first.
const EmbeddedFileTable& table() { return EmbeddedFileTable::instance(); }

// Uses EXPECT because gtest's ASSERT macros only work in functions returning void; a missing file
// is reported by name and gives an empty string, so the caller's size checks fail instead of
// dereferencing null.
std::string content(const std::string& name) {
  const EmbeddedFile* file = table().find(name);
  EXPECT_NE(file, nullptr) << name;
  return file ? file->content : std::string();
}

// Two bytes, least significant first: 0x36 then 0x00 give 54. Each char goes through uint8_t so
// that, where char is signed, a byte of 0x80 or more is not sign-extended.
uint32_t le16(const std::string& s, std::size_t at) {
  return static_cast<uint8_t>(s[at]) | static_cast<uint8_t>(s[at + 1]) << 8;
}
// Four bytes, little-endian, from two le16 halves; le16 returns uint32_t, so the shift by 16 stays
// unsigned.
uint32_t le32(const std::string& s, std::size_t at) {
  return le16(s, at) | le16(s, at + 2) << 16;
}
// Four bytes, most significant first. The first byte is widened to uint32_t before the shift by
// 24, because an int shifted that far overflows for bytes of 0x80 and above.
uint32_t be32(const std::string& s, std::size_t at) {
  return static_cast<uint32_t>(static_cast<uint8_t>(s[at])) << 24 | static_cast<uint8_t>(s[at + 1]) << 16 |
         static_cast<uint8_t>(s[at + 2]) << 8 | static_cast<uint8_t>(s[at + 3]);
}

TEST(web_assets_Table, HoldsExactlyTheWebFiles) {
  // A set drops repeats, so a name entered twice in either array, or one left out or added, moves
  // the size off 422 and stops the test here; with 22 other names, the flags must give 400
  // distinct paths.
  std::set<std::string> expected(std::begin(kOtherNames), std::end(kOtherNames));
  for (const char* flag : kFlagNames) expected.insert(std::string("img/flags/") + flag + ".bmp");
  ASSERT_EQ(expected.size(), 422u);

  std::set<std::string> actual;
  for (const auto& [name, file] : table().files()) {
    // instance() stores each name both as the map key and inside the entry, and the two must
    // agree.
    EXPECT_EQ(name, file.name);
    actual.insert(name);
  }
  // Comparing whole sets lists every missing and every unexpected name in one failure.
  EXPECT_EQ(actual, expected);
  EXPECT_EQ(table().size(), 422u);
}

TEST(web_assets_Table, LookupIsExactAndCaseSensitive) {
  ASSERT_NE(table().find("js/rpc.js"), nullptr);
  EXPECT_EQ(table().find("js/rpc.js")->name, "js/rpc.js");
  ASSERT_NE(table().find("img/flags/Cote_d'Ivoire.bmp"), nullptr);
  // Each miss changes one thing from a real key: a leading slash, letter case, a trailing space, a
  // dropped extension, the empty name, a lower-case flag.
  for (const char* miss : {"/js/rpc.js", "JS/rpc.js", "js/rpc.js ", "js/rpc", "", "img/flags/canada.bmp"}) {
    EXPECT_EQ(table().find(miss), nullptr) << miss;
  }
}

// Every file went through embed-files at build time and must come back as
// the bytes in the source tree.
TEST(web_assets_Table, EveryFileEqualsItsSource) {
  for (const auto& [name, file] : table().files()) {
    // Read in binary mode so that the bytes, line endings included, are compared exactly as
    // stored.
    std::ifstream in(std::string(KX_WEB_ROOT) + "/" + name, std::ios::binary);
    ASSERT_TRUE(in) << name;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    EXPECT_EQ(file.content, bytes.str()) << name;
  }
}

// The web server sends flags as they are; the page shows them as images, so
// each must be a plain BMP a browser draws: uncompressed 24-bit, sizes that
// fit the file.
TEST(web_assets_Table, FlagsAreUncompressed24BitBmps) {
  for (const char* flag : kFlagNames) {
    const std::string name = std::string("img/flags/") + flag + ".bmp";
    const std::string bmp = content(name);
    // 54 bytes cover the 14-byte file header and a 40-byte info header, which is enough for every
    // offset read below.
    ASSERT_GE(bmp.size(), 54u) << name;
    EXPECT_EQ(bmp.substr(0, 2), "BM") << name;
    // Offset 2 holds the declared file size; it must equal the real length, so a cut or padded
    // file fails.
    EXPECT_EQ(le32(bmp, 2), bmp.size()) << name << ": declared file size";
    const uint32_t offset = le32(bmp, 10);
    EXPECT_GE(le32(bmp, 14), 40u) << name << ": info header";
    // Width and height are signed fields. size_ok accepts only 20x16, 20x20 and 23x20, so a
    // negative, top-down height fails as well.
    const auto width = static_cast<int32_t>(le32(bmp, 18));
    const auto height = static_cast<int32_t>(le32(bmp, 22));
    EXPECT_EQ(le16(bmp, 26), 1u) << name << ": planes";
    EXPECT_EQ(le16(bmp, 28), 24u) << name << ": bits per pixel";
    EXPECT_EQ(le32(bmp, 30), 0u) << name << ": compression";
    const bool size_ok = (width == 20 && (height == 16 || height == 20)) || (width == 23 && height == 20);
    EXPECT_TRUE(size_ok) << name << ": " << width << "x" << height;
    // Each pixel row is three bytes per pixel, rounded up to a multiple of four: width 23 gives
    // 69, rounded to 72, and width 20 gives 60. So a 20x16 flag with data at offset 54 needs at
    // least 54 + 60 * 16 = 1014 bytes.
    const uint32_t stride = (static_cast<uint32_t>(width) * 3 + 3) / 4 * 4;
    EXPECT_GE(bmp.size(), offset + stride * static_cast<uint32_t>(height)) << name << ": pixel data";
  }
}

TEST(web_assets_Table, PageHasItsTitleAndEveryLocalReferenceExists) {
  const std::string page = content("index.html");
  EXPECT_NE(page.find("<title>Kestrix</title>"), std::string::npos);
  // Captures each src or href value up to a quote, '#' or '?', which drops queries and fragments.
  // The + makes every capture at least one character long, so front() below always has a
  // character.
  const std::regex ref(R"re((?:src|href)="([^"#?]+))re");
  std::set<std::string> refs;
  for (std::sregex_iterator it(page.begin(), page.end(), ref), end; it != end; ++it) {
    std::string target = (*it)[1];
    if (target.rfind("http", 0) == 0 || target.rfind("//", 0) == 0) continue;  // outside fonts
    // Links written from the root lose their slash to become table keys; "/" becomes empty and is
    // mapped on the next line.
    if (target.front() == '/') target.erase(0, 1);
    if (target.empty()) target = "index.html";  // the web server's rule for "/"
    refs.insert(target);
    EXPECT_NE(table().find(target), nullptr) << "index.html refers to " << target;
  }
  for (const char* script : {"js/jquery-3.3.1.min.js", "js/bootstrap.min.js", "js/jquery.cookie.js", "js/rpc.js",
                             "js/local-app.js", "css/bootstrap.min.css", "css/local.css"}) {
    // refs is a set, so the count is 0 or 1: each listed script and stylesheet must be referenced.
    EXPECT_EQ(refs.count(script), 1u) << script;
  }
  // jQuery first: the others are its plug-ins or use it at load time.
  EXPECT_LT(page.find("jquery-3.3.1.min.js"), page.find("bootstrap.min.js"));
  // find gives the first occurrence, or npos, the largest value, when the name is absent. So these
  // checks fail when the earlier file is missing; the refs check above covers the later one.
  EXPECT_LT(page.find("jquery-3.3.1.min.js"), page.find("jquery.cookie.js"));
  EXPECT_LT(page.find("rpc.js"), page.find("local-app.js"));
}

TEST(web_assets_Table, ImagesHaveTheFormatTheirNameSays) {
  for (const char* name : {"img/kestrix-logo.png", "img/ind-active.png", "img/ind-idle.png", "img/ind-inactive.png",
                           "img/paperclip.png", "img/route.png", "img/stantion.png"}) {
    const std::string png = content(name);
    ASSERT_GE(png.size(), 24u) << name;
    // The file must open with the eight-byte PNG signature. be32 at 16 then reads the IHDR width
    // (8 signature, 4 length and 4 type bytes come first), which must not be zero.
    EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n") << name;
    EXPECT_GT(be32(png, 16), 0u) << name;
  }
  const std::string jpg = content("img/empty.jpg");
  ASSERT_GE(jpg.size(), 4u);
  // Checking both the JPEG start-of-image marker and the end-of-image marker catches a truncated
  // file.
  EXPECT_EQ(jpg.substr(0, 3), "\xff\xd8\xff");
  EXPECT_EQ(jpg.substr(jpg.size() - 2), "\xff\xd9");

  // ICO: reserved 0, type 1, at least one image, the first 16x16.
  const std::string ico = content("img/favicon.ico");
  // 22 bytes hold the 6-byte directory header and one 16-byte entry: width and height at 6 and 7,
  // the image's byte count at 14 and its offset at 18.
  ASSERT_GE(ico.size(), 22u);
  EXPECT_EQ(le16(ico, 0), 0u);
  EXPECT_EQ(le16(ico, 2), 1u);
  EXPECT_GE(le16(ico, 4), 1u);
  EXPECT_EQ(static_cast<uint8_t>(ico[6]), 16);
  EXPECT_EQ(static_cast<uint8_t>(ico[7]), 16);
  // The first image's offset plus its size must stay inside the file.
  EXPECT_LE(le32(ico, 18) + le32(ico, 14), ico.size());
}

TEST(web_assets_Table, LibrariesAreTheVersionsThePageNeeds) {
  // Each check matches banner text inside the library, so a different release fails here.
  EXPECT_NE(content("css/bootstrap.min.css").find("Bootstrap v3.3.7"), std::string::npos);
  EXPECT_NE(content("js/bootstrap.min.js").find("Bootstrap v3.3.7"), std::string::npos);
  EXPECT_NE(content("js/jquery-3.3.1.min.js").find("jQuery v3.3.1"), std::string::npos);
  EXPECT_NE(content("js/jquery.cookie.js").find("jQuery Cookie Plugin v1.4.1"), std::string::npos);
  EXPECT_EQ(content("fonts/glyphicons-halflings-regular.woff2").substr(0, 4), "wOF2");
  EXPECT_EQ(content("fonts/glyphicons-halflings-regular.woff").substr(0, 4), "wOFF");
}

}  // namespace
