#pragma once
// Writing answers to a request. Everything is appended to the connection's
// output, which the server's session sends; nothing blocks. An answer to a
// request that has been closed out already (or whose connection is gone) is
// dropped. The server's I/O thread only, except runOnServerThread.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "HttpRequest.h"

// "HTTP/1.1 <code> <reason>" unless a status line was written already.
void sendStatus(const HttpRequest& request, int code);
// A header line, after a "200 OK" status line when none was written yet.
void sendHeader(const HttpRequest& request, std::string_view name, std::string_view value);
// Ends the header block (once) and appends the bytes (left out for HEAD).
void sendBody(const HttpRequest& request, std::string_view bytes);
// JSON text already written, with Content-Type and Content-Length.
void sendJsonText(const HttpRequest& request, std::string_view json);
// A plain-text answer with Content-Type, Content-Length and Connection.
void sendText(const HttpRequest& request, int code, std::string_view text);
// 304 with Date, Last-Modified, Etag and Connection, no body.
void sendNotModified(const HttpRequest& request, int64_t date, int64_t lastModified, std::string_view etag);

// An answer that needs slow work (elsewhere) is deferred: the handler calls
// deferAnswer before it returns, and later, on the I/O thread, writes the
// answer and calls finishDeferredAnswer. The connection meanwhile takes no
// further request; the server goes on serving the others.
void deferAnswer(const HttpRequest& request);
void finishDeferredAnswer(const HttpRequest& request);
// From any thread: runs `task` on the I/O thread of the server the request
// came from. False (and the task dropped) when that server is gone.
bool runOnServerThread(const HttpRequest& request, std::function<void()> task);

// Whether the connection stays open after this request: a "Connection:
// keep-alive" header, or no Connection header on HTTP/1.1.
bool keepAliveRequested(std::string_view httpVersion, const std::string* connectionHeader);
// "keep-alive" or "close" for the request's Connection header.
const char* connectionValue(const HttpRequest& request);
