/*
 * Rebuilds one embedded file: joins its pieces in order, Base64-decodes them and gunzips the
 * result, rethrowing any failure as a runtime_error that names the file.
 */
#include "EmbeddedPack.h"

#include <stdexcept>

#include "Base64.h"
#include "Gzip.h"

namespace kx_embedded {

std::string unpack(const PackedFile& file) {
  std::string text;
  for (std::size_t i = 0; i < file.pieceCount; ++i) text += file.pieces[i];
  try {
    return gunzip(base64Decode(text));
  } catch (const std::exception& e) {
    throw std::runtime_error("embedded file \"" + std::string(file.name) + "\" does not unpack: " + e.what());
  }
}

}  // namespace kx_embedded
