#pragma once
// "getMessages": the recent messages newer than the page's last (timestamp,
// id), under "messages.msg<position>" (position 0 = newest).
//
// The page asks every few seconds from every open browser, so the reply is
// put together from each message's JSON text, written once and kept
// (MessageJsonCache), instead of a document built and written per request.
// The bytes are the same as writing the reply's document.

#include <string>

#include "BaseJsonCommand.h"
#include "MessageJsonCache.h"

class MessageProcessor;

class CommandGetMessages : public BaseJsonCommand {
 public:
  explicit CommandGetMessages(const MessageProcessor& processor);
  void execute(const std::shared_ptr<HttpRequest>& request, const JsonValue& requestDocument,
               JsonValue& reply) override;
  const char* name() const override { return "getMessages"; }
  bool answersItself() const override { return true; }

  // The whole reply as JSON text: "status" "OK", the selected messages and
  // "message" "OK", exactly as jsonText writes that document.
  std::string replyText(const JsonValue& requestDocument);

 private:
  void writeReply(const JsonValue& requestDocument, std::string& text);

  const MessageProcessor& processor_;
  MessageJsonCache texts_;
  std::string scratch_;  // the last reply's storage, reused (commands run one at a time)
};
