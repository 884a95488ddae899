// flag-bmps: makes the small country flags of the web page.
//
//   flag-bmps --map flags.tsv --source DIR --out DIR
//
// Each line of the map names a flag file and its source: an ISO 3166 code,
// whose DIR/<code>.png (a PNG flag of any size) is scaled down, or "=name"
// for one of the few flags drawn here (organisations, placeholders). A mark
// column adds a small military roundel. The result is DIR/<name>.bmp, an
// uncompressed 24-bit BMP of 20x16 pixels, or 20x20 for square flags.
//
// Scaling is an area average in linear light: each output pixel is the mean
// of the source area it covers, so thin stripes blend instead of vanishing.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/program_options.hpp>
#include <lodepng.h>

namespace po = boost::program_options;

namespace {

struct Rgb {
  float r, g, b;  // linear light, 0..1
};

float toLinear(uint8_t v) { return std::pow(v / 255.0f, 2.2f); }
uint8_t toByte(float v) {
  return static_cast<uint8_t>(std::lround(std::pow(std::clamp(v, 0.0f, 1.0f), 1 / 2.2f) * 255.0f));
}
Rgb hex(uint32_t rgb) { return {toLinear(rgb >> 16 & 0xFF), toLinear(rgb >> 8 & 0xFF), toLinear(rgb & 0xFF)}; }

struct Image {
  int width = 0, height = 0;
  std::vector<Rgb> pixels;
  Image(int w, int h, Rgb fill = {1, 1, 1}) : width(w), height(h), pixels(static_cast<std::size_t>(w) * h, fill) {}
  Rgb& at(int x, int y) { return pixels[static_cast<std::size_t>(y) * width + x]; }
  const Rgb& at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// A PNG with its transparency laid over white, as a page would show it.
Image loadPng(const std::string& path) {
  std::vector<unsigned char> rgba;
  unsigned w = 0, h = 0;
  if (const unsigned error = lodepng::decode(rgba, w, h, path)) {
    throw std::runtime_error(path + ": " + lodepng_error_text(error));
  }
  Image image(static_cast<int>(w), static_cast<int>(h));
  for (std::size_t i = 0; i < image.pixels.size(); ++i) {
    const float a = rgba[i * 4 + 3] / 255.0f;
    image.pixels[i] = {toLinear(rgba[i * 4]) * a + (1 - a), toLinear(rgba[i * 4 + 1]) * a + (1 - a),
                       toLinear(rgba[i * 4 + 2]) * a + (1 - a)};
  }
  return image;
}

// Weights of the source cells [0, from) that output cell i of `to` covers.
std::vector<std::vector<std::pair<int, float>>> boxWeights(int from, int to) {
  std::vector<std::vector<std::pair<int, float>>> weights(to);
  const double scale = static_cast<double>(from) / to;
  for (int i = 0; i < to; ++i) {
    const double lo = i * scale, hi = (i + 1) * scale;
    for (int s = static_cast<int>(std::floor(lo)); s < std::min(from, static_cast<int>(std::ceil(hi))); ++s) {
      const double cover = std::min<double>(hi, s + 1) - std::max<double>(lo, s);
      if (cover > 0) weights[i].push_back({s, static_cast<float>(cover / scale)});
    }
  }
  return weights;
}

Image areaAverage(const Image& src, int width, int height) {
  const auto wx = boxWeights(src.width, width);
  const auto wy = boxWeights(src.height, height);
  Image rows(width, src.height);  // horizontal pass, then vertical
  for (int y = 0; y < src.height; ++y) {
    for (int x = 0; x < width; ++x) {
      Rgb sum{0, 0, 0};
      for (const auto& [sx, w] : wx[x]) {
        sum.r += src.at(sx, y).r * w;
        sum.g += src.at(sx, y).g * w;
        sum.b += src.at(sx, y).b * w;
      }
      rows.at(x, y) = sum;
    }
  }
  Image out(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      Rgb sum{0, 0, 0};
      for (const auto& [sy, w] : wy[y]) {
        sum.r += rows.at(x, sy).r * w;
        sum.g += rows.at(x, sy).g * w;
        sum.b += rows.at(x, sy).b * w;
      }
      out.at(x, y) = sum;
    }
  }
  return out;
}

// Paints `color` where `inside(x, y)` holds, x and y in pixel units (0,0 the
// top-left corner); 4x4 samples per pixel smooth the edges.
void paint(Image& image, const std::function<bool(double, double)>& inside, Rgb color) {
  constexpr int kSamples = 4;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      int hits = 0;
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          hits += inside(x + (sx + 0.5) / kSamples, y + (sy + 0.5) / kSamples) ? 1 : 0;
        }
      }
      const float a = static_cast<float>(hits) / (kSamples * kSamples);
      Rgb& p = image.at(x, y);
      p = {p.r * (1 - a) + color.r * a, p.g * (1 - a) + color.g * a, p.b * (1 - a) + color.b * a};
    }
  }
}

void fill(Image& image, Rgb color) { std::fill(image.pixels.begin(), image.pixels.end(), color); }

void border(Image& image, Rgb color) {
  const double w = image.width, h = image.height;
  paint(image, [=](double x, double y) { return x < 1 || y < 1 || x > w - 1 || y > h - 1; }, color);
}

auto ring(double cx, double cy, double radius, double width) {
  return [=](double x, double y) { return std::abs(std::hypot(x - cx, y - cy) - radius) <= width / 2; };
}
auto disc(double cx, double cy, double radius) {
  return [=](double x, double y) { return std::hypot(x - cx, y - cy) <= radius; };
}

// The flags that no country set has.
Image drawFlag(const std::string& design, int width, int height) {
  Image image(width, height);
  const double cx = width / 2.0, cy = height / 2.0;
  if (design == "blank") {
    fill(image, hex(0xFFFFFF));
    border(image, hex(0xC8CDD2));
  } else if (design == "noflag") {
    fill(image, hex(0xE4E7EA));
    paint(image, [=](double x, double y) { return std::abs((x - cx) * 0.8 + (y - cy)) < 0.9; }, hex(0x9AA3AC));
    border(image, hex(0x9AA3AC));
  } else if (design == "notallocated") {
    fill(image, hex(0xFFFFFF));
    paint(image, [](double x, double y) { return std::fmod(x + y, 4.0) < 1.2; }, hex(0xBFC5CB));
    border(image, hex(0xA9B0B7));
  } else if (design == "un") {
    fill(image, hex(0x4B92DB));
    paint(image, ring(cx, cy, 4.6, 1.1), hex(0xFFFFFF));
    paint(image, ring(cx, cy, 2.3, 0.8), hex(0xFFFFFF));
    paint(image, [=](double x, double y) { return std::hypot(x - cx, y - cy) < 4.6 && (std::abs(x - cx) < 0.35 || std::abs(y - cy) < 0.35); },
          hex(0xFFFFFF));
  } else if (design == "icao") {
    fill(image, hex(0x1C75BC));
    paint(image, ring(cx, cy, 4.2, 1.0), hex(0xFFFFFF));
    paint(image, [=](double x, double y) { return std::abs(y - cy) < 0.6 && std::abs(x - cx) < 7.5; }, hex(0xFFFFFF));
    paint(image, disc(cx, cy, 1.4), hex(0xFFFFFF));
  } else if (design == "nato") {
    fill(image, hex(0x0B3D91));
    paint(image, ring(cx, cy, 3.4, 0.8), hex(0xFFFFFF));
    // The four-pointed compass star.
    paint(image, [=](double x, double y) {
      const double dx = std::abs(x - cx), dy = std::abs(y - cy);
      return dx / 1.4 + dy / 6.2 <= 1 || dx / 6.2 + dy / 1.4 <= 1;
    }, hex(0xFFFFFF));
  } else if (design == "ichkeria") {
    fill(image, hex(0x00853F));
    const double unit = height / 16.0;
    paint(image, [=](double, double y) { return y >= 10 * unit && y < 14 * unit; }, hex(0xFFFFFF));
    paint(image, [=](double, double y) { return y >= 11 * unit && y < 13 * unit; }, hex(0xD21034));
  } else {
    throw std::runtime_error("no drawing named \"" + design + "\"");
  }
  return image;
}

// The military mark: an olive roundel with a white rim, in the lower right
// corner ("mil") or the upper right ("mil2").
void addMark(Image& image, const std::string& mark) {
  if (mark == "-") return;
  if (mark != "mil" && mark != "mil2") throw std::runtime_error("unknown mark \"" + mark + "\"");
  const double cx = image.width - 3.6;
  const double cy = mark == "mil" ? image.height - 3.6 : 3.6;
  paint(image, disc(cx, cy, 3.4), hex(0xFFFFFF));
  paint(image, disc(cx, cy, 2.4), hex(0x4B5320));
  paint(image, disc(cx, cy, 0.9), hex(0xFFFFFF));
}

// Uncompressed 24-bit BMP (BITMAPINFOHEADER), rows bottom-up.
std::string bmp(const Image& image) {
  const uint32_t stride = (static_cast<uint32_t>(image.width) * 3 + 3) / 4 * 4;
  const uint32_t dataSize = stride * image.height;
  std::string out;
  auto u16 = [&](uint32_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>(v >> 8 & 0xFF);
  };
  auto u32 = [&](uint32_t v) {
    u16(v & 0xFFFF);
    u16(v >> 16);
  };
  out += "BM";
  u32(54 + dataSize);
  u32(0);
  u32(54);
  u32(40);
  u32(image.width);
  u32(image.height);
  u16(1);
  u16(24);
  u32(0);  // no compression
  u32(dataSize);
  u32(2835);  // 72 dpi
  u32(2835);
  u32(0);
  u32(0);
  for (int y = image.height - 1; y >= 0; --y) {
    std::string row;
    for (int x = 0; x < image.width; ++x) {
      const Rgb& p = image.at(x, y);
      row += static_cast<char>(toByte(p.b));
      row += static_cast<char>(toByte(p.g));
      row += static_cast<char>(toByte(p.r));
    }
    row.resize(stride, '\0');
    out += row;
  }
  return out;
}

struct Entry {
  std::string name, source, mark;
};

std::vector<Entry> readMap(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot open " + path);
  std::vector<Entry> entries;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    Entry e;
    if (!std::getline(fields, e.name, '\t') || !std::getline(fields, e.source, '\t') ||
        !std::getline(fields, e.mark, '\t') || e.name.empty() || e.source.empty()) {
      throw std::runtime_error(path + ":" + std::to_string(number) + ": expected name, source and mark");
    }
    entries.push_back(e);
  }
  return entries;
}

}  // namespace

int main(int argc, char** argv) {
  std::string mapPath, sourceDir, outDir;
  po::options_description options("flag-bmps options");
  options.add_options()("map", po::value(&mapPath)->required(), "flag name, source and mark per line")(
      "source", po::value(&sourceDir)->required(), "folder of <code>.png flags")(
      "out", po::value(&outDir)->required(), "folder to write <name>.bmp into");
  try {
    po::variables_map vm;
    po::store(po::parse_command_line(argc, argv, options), vm);
    po::notify(vm);
    const std::vector<Entry> entries = readMap(mapPath);
    for (const Entry& e : entries) {
      Image flag(20, 16);
      if (e.source[0] == '=') {
        flag = drawFlag(e.source.substr(1), 20, 16);
      } else {
        const Image source = loadPng(sourceDir + "/" + e.source + ".png");
        // Square flags (Switzerland, the Vatican) and taller ones stay square.
        const bool square = source.width < source.height * 1.15;
        flag = areaAverage(source, 20, square ? 20 : 16);
      }
      addMark(flag, e.mark);
      const std::string path = outDir + "/" + e.name + ".bmp";
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out << bmp(flag);
      if (!out.flush()) throw std::runtime_error("cannot write " + path);
    }
    std::cout << "flag-bmps: " << entries.size() << " flags written to " << outDir << "\n";
  } catch (const std::exception& e) {
    std::cerr << "flag-bmps: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
