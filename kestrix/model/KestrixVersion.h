#pragma once
// The release of Kestrix, as named in records sent to other programs.

inline constexpr const char* kKestrixName = "kestrix";
inline constexpr const char* kKestrixVersion = "20181201";
