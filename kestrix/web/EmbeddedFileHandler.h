#pragma once
// Answers requests for the web files built into the program.

#include <cstdint>
#include <string_view>

#include "HttpRequest.h"

struct EmbeddedFile;

// The table key a request path names: without its leading '/', and
// "index.html" for "/".
std::string_view embeddedFileKey(std::string_view path);

// Answers with the file (or 304, or 404 "Not found" for a method other than
// GET and HEAD). `startTime` is every embedded file's modification time.
void serveEmbeddedFile(const EmbeddedFile& file, const HttpRequest& request, int64_t startTime, int64_t now);
