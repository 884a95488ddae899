#pragma once
// How deeply JSON text nests arrays and objects, found without parsing it.
//
// Whatever walks a document level by level (writing it, comparing it,
// copying values out of it) takes stack frames for every level, so a text of
// a few hundred kilobytes of '[' could end the whole program. Every JSON text
// from outside (request bodies, answers of outside services) is checked with
// this first (parseJson does) and refused when it nests deeper than
// kMaxJsonNesting levels.

#include <cstddef>
#include <string_view>

inline constexpr std::size_t kMaxJsonNesting = 64;

// True when no array or object in `text` lies deeper than `maxDepth` levels
// (the outermost one is level 1). Brackets inside strings do not count. Text
// that is not JSON may pass: the parser that follows refuses it.
bool jsonNestingWithin(std::string_view text, std::size_t maxDepth = kMaxJsonNesting);
