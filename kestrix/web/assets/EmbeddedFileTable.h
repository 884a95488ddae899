#pragma once
// The web interface's files, built into the program.
//
// Each file is stored in the program image as text pieces that, joined, are
// the Base64 text of a gzip stream of the file. The table unpacks all of them
// once, on first use (the program touches it at start-up), and is read-only
// afterwards, so the web server's thread reads it without a lock.

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

struct EmbeddedFile {
  std::string name;     // path below the web root without a leading "/", e.g. "js/rpc.js"
  std::string content;  // the unpacked bytes
};

class EmbeddedFileTable {
 public:
  // Exact, case-sensitive lookup; nullptr when the name is not in the table.
  const EmbeddedFile* find(std::string_view name) const;
  std::size_t size() const { return files_.size(); }
  const std::map<std::string, EmbeddedFile, std::less<>>& files() const { return files_; }

  // The process-wide table. A file that fails to unpack is a build defect:
  // it throws std::runtime_error naming the file.
  static const EmbeddedFileTable& instance();

 private:
  EmbeddedFileTable() = default;
  std::map<std::string, EmbeddedFile, std::less<>> files_;
};
