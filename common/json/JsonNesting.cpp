/*
 * Tracks the depth of '[' and '{' in one pass, skipping string contents and the character after
 * each backslash inside a string. It reports false as soon as one opening bracket goes past
 * maxDepth.
 */
#include "JsonNesting.h"

bool jsonNestingWithin(std::string_view text, std::size_t maxDepth) {
  std::size_t depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') {
        ++i;  // the escaped character, a quote included, never ends the string
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    switch (c) {
      case '"':
        inString = true;
        break;
      case '[':
      case '{':
        // Stops at the first bracket that is too deep, so 100000 unclosed '[' fail after 65
        // characters when maxDepth is 64.
        if (++depth > maxDepth) return false;
        break;
      case ']':
      case '}':
        // A closing bracket at depth 0 is ignored, so stray closers cannot lower the count and
        // make later deep nesting pass.
        if (depth > 0) --depth;
        break;
      default:
        break;
    }
  }
  return true;
}
