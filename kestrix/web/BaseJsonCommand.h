#pragma once
// One request of the JSON API ("getFreq", "getMessages", ...).
//
// Commands run on the web server's I/O thread, one at a time. `runCommand`
// wraps `execute`: the reply starts with "status" "OK", a standard exception
// turns it into "status" "ERROR" with the exception's text as "message", and
// exactly one reply goes out (unless the command answers itself).

#include <memory>

#include "HttpRequest.h"
#include "JsonValue.h"

class BaseJsonCommand : public std::enable_shared_from_this<BaseJsonCommand> {
 public:
  virtual ~BaseJsonCommand() = default;

  // `requestDocument` is the whole request ({"req": ..., "data": {...}});
  // RequestData reads its members.
  virtual void execute(const std::shared_ptr<HttpRequest>& request, const JsonValue& requestDocument,
                       JsonValue& reply) = 0;
  virtual const char* name() const = 0;
  // True for a command that sends its reply itself from execute.
  virtual bool answersItself() const { return false; }

  void runCommand(const JsonValue& requestDocument, const std::shared_ptr<HttpRequest>& request);
};

// The document as the answer to `request` (see sendJsonText).
void sendJson(const HttpRequest& request, const JsonValue& reply);
