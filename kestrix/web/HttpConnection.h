#pragma once
// One accepted connection of the HTTP server core and the state of the
// request it is serving. Touched only on the server's poll thread.

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>

#include "HttpHeadParser.h"

class HttpConnection {
 public:
  explicit HttpConnection(int socket) : socket(socket) {}
  ~HttpConnection();
  HttpConnection(const HttpConnection&) = delete;
  HttpConnection& operator=(const HttpConnection&) = delete;

  enum class Endpoint { kNone, kFile, kCallback };

  int socket = -1;
  std::string receiveBuffer;
  std::string sendBuffer;
  int64_t lastIo = 0;  // seconds since the epoch
  bool closeWhenSent = false;
  bool closeNow = false;
  std::string remoteIp;
  uint16_t remotePort = 0;

  // The request being served.
  bool haveHead = false;         // head parsed, waiting for the body
  RequestHead head;
  uint64_t contentLength = 0;
  int statusCode = 0;            // 0: no status line written yet
  bool headerBlockEnded = false;
  Endpoint endpoint = Endpoint::kNone;
  uint64_t requestSerial = 0;    // advances at every close-out

  // A document-root file being streamed into the send buffer.
  std::ifstream file;
  uint64_t fileRemaining = 0;

  bool streamingFile() const { return endpoint == Endpoint::kFile && file.is_open(); }
};
