#include "ImageLookup.h"

#include <filesystem>
#include <system_error>
#include <utility>

namespace {

ImageLookup& silhouettes() {
  static ImageLookup lookup("", "/img/silhouettes/");
  return lookup;
}

ImageLookup& logos() {
  static ImageLookup lookup("", "/img/banners/");
  return lookup;
}

}  // namespace

ImageLookup::ImageLookup(std::string directory, std::string webPrefix)
    : directory_(std::move(directory)), webPrefix_(std::move(webPrefix)) {}

std::string ImageLookup::find(const std::string& key) {
  if (directory_.empty()) return "";
  if (const auto known = found_.find(key); known != found_.end()) return known->second;
  // A key with a path separator would name a file in another directory
  // (even outside this one); such a key cannot be an image of it.
  if (key.empty() || key.find('/') != std::string::npos || key.find('\0') != std::string::npos) return "";
  std::error_code error;  // access denied and the like count as "no file"
  if (!std::filesystem::is_regular_file(std::filesystem::path(directory_) / (key + ".bmp"), error)) return "";
  return found_.emplace(key, webPrefix_ + key + ".bmp").first->second;
}

void setImageDirectories(const std::string& silhouetteDirectory, const std::string& bannerDirectory) {
  silhouettes() = ImageLookup(silhouetteDirectory, "/img/silhouettes/");
  logos() = ImageLookup(bannerDirectory, "/img/banners/");
}

std::string silhouetteFor(const std::string& typeDesignator) { return silhouettes().find(typeDesignator); }

std::string logoFor(const std::string& airlineDesignator) { return logos().find(airlineDesignator); }
