#pragma once
// How the web files are stored in the program image, and how one is unpacked.
//
// The embed-files tool writes a source file that defines one array of
// PackedFile records. Each record's pieces, joined, are the Base64 text of a
// gzip stream of the file; the pieces only exist because compilers cap the
// length of one string literal.

#include <cstddef>
#include <string>

namespace kx_embedded {

struct PackedFile {
  const char* name;
  const char* const* pieces;
  std::size_t pieceCount;
};

// Joins the pieces, decodes the Base64 text and gunzips it. Throws
// std::runtime_error naming the file when any step fails.
std::string unpack(const PackedFile& file);

}  // namespace kx_embedded
