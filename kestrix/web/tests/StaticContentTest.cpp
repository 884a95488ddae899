/*
 * Tests the static-content side of the web layer: content types and entity tags, converting BMP
 * images to PNG, image routes served from a temporary directory, embedded files, and dropping late
 * answers. Each case builds a RequestExchange from a method, a path and optional headers. It
 * passes `exchange.request` to a serve function with the fixed clock `kNow`, then inspects the raw
 * output, a header or the body. The ImageRoutes fixture fills a fresh temporary directory before
 * each test, so a file written or changed by one test is not seen by the next.
 */
#include <gtest/gtest.h>
#include <lodepng.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "BmpToPng.h"
#include "EmbeddedFileHandler.h"
#include "EmbeddedFileTable.h"
#include "HttpConnection.h"
#include "HttpDate.h"
#include "HttpResponse.h"
#include "ImageRoute.h"
#include "RequestExchange.h"
#include "TempDir.h"
#include "WebContentType.h"

namespace fs = std::filesystem;

namespace {

constexpr int64_t kNow = 1700000000;

// A bottom-up BMP of the given depth; pixel (x, y) from the top has blue x,
// green y, red 200.
std::string makeBmp(int width, int height, int bits) {
  const int bytes = bits / 8;
  // Rows are padded up to a multiple of 4 bytes. For example, width 3 at 24 bits gives (9 + 3) / 4
  // * 4 = 12 bytes per row, so a 3x2 image is 54 + 24 = 78 bytes.
  const int stride = (width * bytes + 3) / 4 * 4;
  std::string bmp(54 + static_cast<std::size_t>(stride * height), '\0');
  // Writes a little-endian 16-bit value. This is enough for the small sizes the tests use; the
  // upper bytes of each 4-byte header field stay zero.
  auto put16 = [&](std::size_t at, int v) {
    bmp[at] = static_cast<char>(v & 0xff);
    bmp[at + 1] = static_cast<char>(v >> 8);
  };
  bmp[0] = 'B';
  bmp[1] = 'M';
  // The header offsets are 10 for the start of the pixel data, 18 and 22 for width and height, and
  // 28 for bits per pixel. Every other header byte is left zero.
  put16(10, 54);
  put16(18, width);
  put16(22, height);
  bmp[28] = static_cast<char>(bits);
  for (int y = 0; y < height; ++y) {
    // Row y from the top is stored at row (height - 1 - y) of the data, so the first image row is
    // written last.
    char* row = bmp.data() + 54 + (height - 1 - y) * stride;
    for (int x = 0; x < width; ++x) {
      row[x * bytes] = static_cast<char>(x);
      // Narrower depths get only the leading channels. A 16-bit image stores x and y in its two
      // bytes, and an 8-bit image stores only x.
      if (bytes > 1) row[x * bytes + 1] = static_cast<char>(y);
      if (bytes > 2) row[x * bytes + 2] = static_cast<char>(200);
    }
  }
  return bmp;
}

class ImageRoutes : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir / "sub");
    write("A320.bmp", makeBmp(3, 2, 24));
    write("B738.bmp", makeBmp(3, 2, 16));
    write("photo.jpg", "JPEGDATA");
    // Moves A320.bmp's modification time back two days. The revalidation test reads this time from
    // the file rather than assuming it.
    fs::last_write_time(dir / "A320.bmp", fs::file_time_type::clock::now() - std::chrono::hours(48));
  }
  void write(const std::string& name, const std::string& bytes) {
    std::ofstream(dir / name, std::ios::binary) << bytes;
  }
  ImageRoute route() const { return {"/img/silhouettes/", dir.string(), true}; }

  TempDir tempDir{"kx-images"};
  // Declared after `tempDir` so that the directory exists when `dir` is initialised from it;
  // swapping the two members would read an unconstructed member.
  fs::path dir{tempDir.path()};
};

}  // namespace

TEST(WebContentType, ByTheExactExtension) {
  const std::pair<const char*, const char*> cases[] = {
      {"index.html", "text/html"}, {"a.png", "image/png"},      {"a.jpg", "image/jpeg"},
      {"a.jpeg", "image/jpeg"},    {"a.gif", "image/gif"},      {"css/local.css", "text/css"},
      {"js/rpc.js", "application/x-javascript"},                {"img/flags/Canada.bmp", "text/plain"},
      {"img/favicon.ico", "text/plain"},                        {"A.PNG", "text/plain"},
      {"README", "text/plain"},    {"a.tar.gz", "text/plain"},
  };
  // The match is on the exact, case-sensitive last extension. Unknown, missing or upper-case
  // extensions, including .bmp and .ico, all fall back to text/plain.
  for (const auto& [name, type] : cases) EXPECT_EQ(contentTypeFor(name), type) << name;
  // The tag is the time in lower-case hex, a dot, then the size in decimal: 1543829504 is
  // 0x5c04f800 and 659 is the size.
  EXPECT_EQ(makeEtag(1543829504, 659), "5c04f800.659");
}

TEST(BmpToPng, ConvertsTopRowFirstAndRejectsOtherDepths) {
  const std::vector<unsigned char> png = convertBmpBytesToPng(makeBmp(3, 2, 24), "mem");
  ASSERT_FALSE(png.empty());
  std::vector<unsigned char> rgba;
  unsigned w = 0, h = 0;
  ASSERT_EQ(lodepng::decode(rgba, w, h, png), 0u);
  ASSERT_EQ(w, 3u);
  ASSERT_EQ(h, 2u);
  // The BMP's blue-green-red bytes come back as red 200, green y, blue x, with alpha 255 added.
  // The top row comes first in the output.
  const std::vector<unsigned char> expected = {200, 0, 0, 255, 200, 0, 1, 255, 200, 0, 2, 255,
                                               200, 1, 0, 255, 200, 1, 1, 255, 200, 1, 2, 255};
  EXPECT_EQ(rgba, expected);

  const std::string good = makeBmp(3, 2, 24);
  EXPECT_TRUE(convertBmpBytesToPng(makeBmp(3, 2, 16), "mem").empty());
  EXPECT_TRUE(convertBmpBytesToPng(makeBmp(3, 2, 8), "mem").empty());
  // Dropping one byte leaves the pixel data short; the next two cases use a wrong signature and a
  // header shorter than 54 bytes. All three are rejected with an empty result.
  EXPECT_TRUE(convertBmpBytesToPng(good.substr(0, good.size() - 1), "mem").empty());
  EXPECT_TRUE(convertBmpBytesToPng("PM" + good.substr(2), "mem").empty());
  EXPECT_TRUE(convertBmpBytesToPng(good.substr(0, 53), "mem").empty());
  // 32-bit input is accepted, and an even width needs no row padding.
  EXPECT_FALSE(convertBmpBytesToPng(makeBmp(2, 2, 32), "mem").empty());
}

TEST_F(ImageRoutes, BmpIsSentAsPngOnGetAndAsStoredOnHead) {
  RequestExchange get("GET", "/img/silhouettes/A320.bmp");
  ASSERT_TRUE(serveImageRoute(route(), get.request, kNow));
  EXPECT_NE(get.output().find("Content-Type: image/png\r\n"), std::string::npos);
  // Bytes 1 to 3 of any PNG signature spell "PNG".
  EXPECT_EQ(get.body().substr(1, 3), "PNG");
  const std::size_t bmpSize = fs::file_size(dir / "A320.bmp");
  RequestExchange head("HEAD", "/img/silhouettes/A320.bmp");
  ASSERT_TRUE(serveImageRoute(route(), head.request, kNow));
  // HEAD is not converted. It reports the stored file's type, text/plain by extension, and its
  // on-disk size.
  EXPECT_NE(head.output().find("Content-Type: text/plain\r\nContent-Length: " + std::to_string(bmpSize)),
            std::string::npos);
  EXPECT_EQ(head.body(), "");
  // The entity tag is the stored BMP's for both.
  EXPECT_NE(get.header("Etag"), "");
  EXPECT_EQ(get.header("Etag"), head.header("Etag"));
  // The part after the dot is the BMP's size, not the size of the converted PNG.
  EXPECT_EQ(get.header("Etag").substr(get.header("Etag").find('.') + 1), std::to_string(bmpSize));
}

TEST_F(ImageRoutes, OtherFilesMissingFilesAndRevalidation) {
  RequestExchange sixteen("GET", "/img/silhouettes/B738.bmp");
  ASSERT_TRUE(serveImageRoute(route(), sixteen.request, kNow));
  // A 16-bit BMP fails conversion, so the stored bytes go out as they are.
  EXPECT_EQ(sixteen.body(), makeBmp(3, 2, 16));  // sent unconverted

  RequestExchange jpg("GET", "/img/silhouettes/photo.jpg");
  ASSERT_TRUE(serveImageRoute(route(), jpg.request, kNow));
  EXPECT_NE(jpg.output().find("Content-Type: image/jpeg"), std::string::npos);
  EXPECT_EQ(jpg.body(), "JPEGDATA");

  // A missing file, a directory and an empty file name are all answered with 404. The route still
  // returns true because it claimed the prefix.
  for (const char* missing : {"/img/silhouettes/none.bmp", "/img/silhouettes/sub", "/img/silhouettes/"}) {
    RequestExchange e("GET", missing);
    ASSERT_TRUE(serveImageRoute(route(), e.request, kNow));
    EXPECT_EQ(e.output().substr(0, 22), "HTTP/1.1 404 Not Found") << missing;
    EXPECT_EQ(e.body(), "Not found");
  }
  RequestExchange post("POST", "/img/silhouettes/photo.jpg");
  ASSERT_TRUE(serveImageRoute(route(), post.request, kNow));
  EXPECT_EQ(post.body(), "Not found");
  RequestExchange elsewhere("GET", "/img/banners/photo.jpg");
  // Only a path outside the prefix returns false, which leaves the request for other handlers.
  EXPECT_FALSE(serveImageRoute(route(), elsewhere.request, kNow));

  // Converts the file time to whole Unix seconds so that `httpDate` produces the same second the
  // server compares against.
  const int64_t modified =
      std::chrono::duration_cast<std::chrono::seconds>(
          std::chrono::file_clock::to_sys(fs::last_write_time(dir / "A320.bmp")).time_since_epoch())
          .count();
  RequestExchange same("GET", "/img/silhouettes/A320.bmp", {{"If-Modified-Since", httpDate(modified)}});
  ASSERT_TRUE(serveImageRoute(route(), same.request, kNow));
  EXPECT_EQ(same.output().substr(0, 25), "HTTP/1.1 304 Not Modified");
  // A date one day older than the file's time is before the modification, so the full body is
  // sent.
  RequestExchange older("GET", "/img/silhouettes/A320.bmp", {{"If-Modified-Since", httpDate(modified - 86400)}});
  ASSERT_TRUE(serveImageRoute(route(), older.request, kNow));
  EXPECT_EQ(older.output().substr(0, 15), "HTTP/1.1 200 OK");
}

// A FIFO (or anything else that is not a regular file) is never opened: the
// server's thread would wait for a writer.
TEST_F(ImageRoutes, OnlyRegularFilesAreServed) {
  // Creates a named pipe with mode 0600 inside the served directory.
  ASSERT_EQ(::mkfifo((dir / "pipe.bmp").c_str(), 0600), 0);
  for (const char* method : {"GET", "HEAD"}) {
    RequestExchange e(method, "/img/silhouettes/pipe.bmp");
    ASSERT_TRUE(serveImageRoute(route(), e.request, kNow));
    EXPECT_EQ(e.output().substr(0, 22), "HTTP/1.1 404 Not Found") << method;
  }
}

// An If-None-Match that does not match wins over an If-Modified-Since that
// would: the tag decides alone.
TEST_F(ImageRoutes, IfNoneMatchDecidesAlone) {
  RequestExchange e("GET", "/img/silhouettes/photo.jpg",
                    {{"If-None-Match", "other.8"}, {"If-Modified-Since", "Fri, 01 Jan 2100 00:00:00 GMT"}});
  ASSERT_TRUE(serveImageRoute(route(), e.request, kNow));
  EXPECT_EQ(e.output().substr(0, 15), "HTTP/1.1 200 OK");
  EXPECT_EQ(e.body(), "JPEGDATA");
}

TEST(EmbeddedFileHandler, ServesByKeyWithRevalidation) {
  // The leading slash is stripped, and both the root and the empty path map to index.html.
  EXPECT_EQ(embeddedFileKey("/"), "index.html");
  EXPECT_EQ(embeddedFileKey(""), "index.html");
  EXPECT_EQ(embeddedFileKey("/js/rpc.js"), "js/rpc.js");

  const EmbeddedFile file{"css/local.css", "body{}"};
  const int64_t start = 1543829504;
  RequestExchange get("GET", "/css/local.css");
  serveEmbeddedFile(file, get.request, start, kNow);
  // Asserts the exact header order. The tag's 6 is the length of "body{}", and the fixed `start`
  // makes the tag predictable.
  EXPECT_EQ(get.output(),
            "HTTP/1.1 200 OK\r\nContent-Type: text/css\r\nContent-Length: 6\r\nDate: " + httpDate(kNow) +
                "\r\nLast-Modified: " + httpDate(start) + "\r\nEtag: 5c04f800.6\r\nConnection: keep-alive\r\n\r\nbody{}");

  RequestExchange again("GET", "/css/local.css", {{"If-None-Match", "5c04f800.6"}});
  serveEmbeddedFile(file, again.request, start, kNow);
  // A 304 keeps Date, Last-Modified and Etag but has no Content-Type, Content-Length or body.
  EXPECT_EQ(again.output(), "HTTP/1.1 304 Not Modified\r\nDate: " + httpDate(kNow) + "\r\nLast-Modified: " +
                                httpDate(start) + "\r\nEtag: 5c04f800.6\r\nConnection: keep-alive\r\n\r\n");

  // An If-Modified-Since equal to `start` counts as unmodified.
  RequestExchange since("GET", "/css/local.css", {{"If-Modified-Since", httpDate(start)}});
  serveEmbeddedFile(file, since.request, start, kNow);
  EXPECT_EQ(since.output().substr(0, 12), "HTTP/1.1 304");
  RequestExchange dayBefore("GET", "/css/local.css", {{"If-Modified-Since", httpDate(start - 86400)}});
  serveEmbeddedFile(file, dayBefore.request, start, kNow);
  EXPECT_EQ(dayBefore.output().substr(0, 12), "HTTP/1.1 200");
  RequestExchange staleTag("GET", "/css/local.css",
                           {{"If-None-Match", "5c04f800.5"}, {"If-Modified-Since", httpDate(start)}});
  serveEmbeddedFile(file, staleTag.request, start, kNow);
  EXPECT_EQ(staleTag.output().substr(0, 12), "HTTP/1.1 200");  // the tag decides alone

  RequestExchange head("HEAD", "/css/local.css");
  serveEmbeddedFile(file, head.request, start, kNow);
  // HEAD reports the length GET would send but writes no body.
  EXPECT_EQ(head.header("Content-Length"), "6");
  EXPECT_EQ(head.body(), "");

  RequestExchange post("POST", "/css/local.css");
  serveEmbeddedFile(file, post.request, start, kNow);
  // Methods other than GET and HEAD get a plain 404 with no Date or validators.
  EXPECT_EQ(post.output(),
            "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\nContent-Length: 9\r\nConnection: keep-alive\r\n\r\n"
            "Not found");
}

TEST(HttpResponse, AnAnswerToAClosedOutRequestIsDropped) {
  RequestExchange e("GET", "/x");
  e.request.serial = 7;  // the connection has moved on since this request
  sendText(e.request, 200, "late");
  // `sendText` writes nothing when the request's serial differs from the connection's.
  EXPECT_EQ(e.output(), "");
}
