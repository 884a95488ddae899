#pragma once
// Country of registration, and its flag image, from an aircraft's ICAO
// 24-bit address. Address 0 (no address known) matches nothing.

#include <cstdint>
#include <string>

// Country name, empty when no allocated block holds the address.
std::string countryForAddress(uint32_t address);
// Flag file name (the country with '_' for spaces, then ".bmp"), or empty.
std::string flagForAddress(uint32_t address);
