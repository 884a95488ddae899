#pragma once
// Content types and entity tags of the embedded files and image routes.

#include <cstdint>
#include <string>
#include <string_view>

// By the text after the last '.', compared exactly: html, png, jpg, gif,
// jpeg, css and js; "text/plain" for anything else and for no extension.
std::string_view contentTypeFor(std::string_view name);

// Time in lower-case hex, '.', size in decimal: (1543829504, 659) -> "5c04f800.659".
std::string makeEtag(int64_t secondsSinceEpoch, uint64_t size);

// With an If-None-Match header: true when it equals the tag, whatever else the
// request says. Without one: true when If-Modified-Since is not earlier than
// `lastModified`.
struct HttpRequest;
bool notModified(const HttpRequest& request, std::string_view etag, int64_t lastModified);
