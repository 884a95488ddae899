#pragma once
// gzip with Boost.Iostreams and zlib.

#include <cstddef>
#include <string>

// Best compression, and no file name or time in the header, so the output
// depends on the input alone.
std::string gzip(const std::string& bytes);
// Throws std::runtime_error on a damaged or truncated stream, and
// std::length_error when the unpacked bytes would exceed `maxBytes`.
std::string gunzip(const std::string& bytes);
std::string gunzip(const std::string& bytes, std::size_t maxBytes);
