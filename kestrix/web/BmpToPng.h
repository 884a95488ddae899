#pragma once
// Converts an uncompressed 24- or 32-bit BMP file to PNG bytes for browsers
// that do not show BMP. Empty result on failure (not a BMP, another depth,
// a truncated file, an encoder error; encoder errors are logged).

#include <string>
#include <vector>

std::vector<unsigned char> convertBmpToPng(const std::string& path);
// The same for BMP bytes already in memory; `path` only names them in the log.
std::vector<unsigned char> convertBmpBytesToPng(const std::string& bmp, const std::string& path);
