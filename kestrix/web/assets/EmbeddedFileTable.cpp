#include "EmbeddedFileTable.h"

#include <stdexcept>

#include "EmbeddedPack.h"

// Defined in the source file that the build generates from the files under www/.
namespace kx_embedded {
extern const PackedFile kWebFiles[];
extern const std::size_t kWebFilesCount;
}  // namespace kx_embedded

const EmbeddedFile* EmbeddedFileTable::find(std::string_view name) const {
  const auto it = files_.find(name);
  return it == files_.end() ? nullptr : &it->second;
}

const EmbeddedFileTable& EmbeddedFileTable::instance() {
  // A function-local static: built once, thread-safe, on first use. Should an
  // unpack throw, the next call tries again and throws again.
  static const EmbeddedFileTable table = [] {
    EmbeddedFileTable t;
    for (std::size_t i = 0; i < kx_embedded::kWebFilesCount; ++i) {
      const kx_embedded::PackedFile& packed = kx_embedded::kWebFiles[i];
      std::string name = packed.name;
      std::string content = kx_embedded::unpack(packed);
      if (t.files_.count(name) != 0) throw std::runtime_error("embedded file \"" + name + "\" is stored twice");
      t.files_.emplace(name, EmbeddedFile{name, std::move(content)});
    }
    return t;
  }();
  return table;
}
