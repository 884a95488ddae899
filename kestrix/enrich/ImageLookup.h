#pragma once
// Web paths of aircraft silhouettes and operator logos found as "<key>.bmp"
// in the directories of --silhouettes and --banners. Positive answers are
// remembered for the whole run; a missing file is looked for again next
// time, so images added while the program runs are picked up.
//
// Called from the aircraft information worker thread only: no locking.

#include <string>
#include <unordered_map>

class ImageLookup {
 public:
  // `webPrefix` is the served folder, for example "/img/silhouettes/".
  ImageLookup(std::string directory, std::string webPrefix);

  // webPrefix + key + ".bmp" when the file exists, else empty. With no
  // directory configured the file system is not touched.
  std::string find(const std::string& key);

 private:
  std::string directory_;
  std::string webPrefix_;
  std::unordered_map<std::string, std::string> found_;
};

// The two process-wide lookups, configured once at start-up.
void setImageDirectories(const std::string& silhouettes, const std::string& banners);
std::string silhouetteFor(const std::string& typeDesignator);
std::string logoFor(const std::string& airlineDesignator);
