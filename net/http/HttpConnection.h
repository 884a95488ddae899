#pragma once
// One HTTP/1.1 connection as a state machine without a socket: bytes from the
// peer go in (receive), bytes for the peer come out (output, consumeOutput).
// It finds and checks request heads, waits for whole bodies, hands complete
// requests to the program's callback (or the document root), frames the
// answers and decides keep-alive. The server's sessions only move bytes
// between it and the socket, so every rule can be tested and fuzzed alone.
//
// Bounded: while more than kPauseOutputBytes wait to be sent, no further
// request is taken and no more input is wanted, so a client that sends
// requests and never reads costs at most that much plus one answer. File
// bodies are read in only while little output waits. An append that cannot be
// made (no memory, or beyond kMaxOutputBytes) ends the connection after what
// was already queued, rather than sending an answer with bytes missing.
//
// The server's I/O thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "FileAnswer.h"
#include "HttpHeadParser.h"
#include "HttpRequest.h"
#include "OutputBuffer.h"
#include "UniqueFd.h"

class HttpTaskQueue;

class HttpConnection : public std::enable_shared_from_this<HttpConnection> {
 public:
  // True when the callback answered the request (through HttpResponse.h).
  using Callback = std::function<bool(const std::shared_ptr<HttpRequest>&)>;
  // The answer to a request the callback declined (files from disk).
  using FileRoute = std::function<FileAnswer(const HttpRequest&)>;

  // What the connection serves with; shared by the connections of a server
  // and outliving them.
  struct Services {
    Callback callback;                   // empty: every request declined
    FileRoute files;                     // declined requests; empty: 404
    std::weak_ptr<HttpTaskQueue> tasks;  // for answers from other threads
  };

  static constexpr std::size_t kMaxHeadBytes = ::kMaxHeadBytes;
  // Bodies are held in memory: the program's requests are small JSON texts.
  static constexpr uint64_t kMaxBodyBytes = 1 << 20;
  static constexpr std::size_t kPauseOutputBytes = 256 * 1024;
  static constexpr std::size_t kMaxOutputBytes = 64 << 20;
  static constexpr std::size_t kFileChunk = 8192;

  explicit HttpConnection(const Services& services, std::string remoteIp = {}, uint16_t remotePort = 0);
  HttpConnection(const HttpConnection&) = delete;
  HttpConnection& operator=(const HttpConnection&) = delete;

  // --- the socket side -------------------------------------------------------
  // Bytes from the peer; complete requests are served at once unless the
  // connection is paused.
  void receive(std::string_view bytes);
  // Work that needs no input: the next piece of a file, and the buffered
  // requests once a pause has ended. Run after sends and after tasks.
  void pump();
  // Whether reading more from the peer is useful now.
  bool wantsInput() const;
  std::string_view output() const { return output_.view(); }
  void consumeOutput(std::size_t count);
  // The peer went away or the socket failed: nothing more is sent.
  void abort() { closeNow_ = true; }
  // The socket can be closed: aborted, or closing and everything was sent.
  bool finished() const { return closeNow_ || (closeWhenSent_ && output_.empty()); }
  // Storage held for unsent output (for tests of the bound).
  std::size_t outputCapacity() const { return output_.capacity(); }

  // --- the answering side (HttpResponse.h) ----------------------------------
  // True while request number `serial` is the one being answered and the
  // answer can still be written.
  bool answering(uint64_t serial) const { return serial == serial_ && !closeNow_ && !closeWhenSent_; }
  // "HTTP/1.1 <code> <reason>" unless a status line was written already.
  void writeStatus(int code);
  // A header line (after a "200 OK" status line when none was written); a
  // header after the body is dropped.
  void writeHeader(std::string_view name, std::string_view value);
  // Ends the header block (once) and appends the bytes.
  void writeBody(std::string_view bytes);
  // The answer is finished later, from a task on the I/O thread; until then
  // the connection takes no further request.
  void deferAnswer() { deferred_ = true; }
  void finishDeferredAnswer();

 private:
  void processInput();
  bool takeHead();
  void handOver();
  void serveFile(const HttpRequest& request);
  void streamFile();
  void closeOut(bool keepAlive);
  void sendError(int code);
  bool append(std::string_view bytes);
  bool paused() const { return output_.size() > kPauseOutputBytes; }
  bool busy() const { return closeNow_ || closeWhenSent_ || deferred_ || file_.valid(); }

  const Services& services_;
  std::string remoteIp_;
  uint16_t remotePort_ = 0;

  std::string input_;
  OutputBuffer output_;
  bool closeWhenSent_ = false;
  bool closeNow_ = false;

  // The request being served.
  bool haveHead_ = false;  // head parsed, waiting for the body
  RequestHead head_;
  uint64_t contentLength_ = 0;
  int statusCode_ = 0;  // 0: no status line written yet
  bool headerBlockEnded_ = false;
  bool deferred_ = false;
  uint64_t serial_ = 0;  // advances at every close-out

  // A file being streamed into the output.
  UniqueFd file_;
  uint64_t fileOffset_ = 0;
  uint64_t fileRemaining_ = 0;
  bool fileKeepAlive_ = false;
};
