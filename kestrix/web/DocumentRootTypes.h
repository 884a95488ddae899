#pragma once
// Content types of files served from the document-root directory, by the
// file name's ending (case-insensitive); "text/plain" for any other.

#include <string_view>

std::string_view documentRootContentType(std::string_view fileName);
