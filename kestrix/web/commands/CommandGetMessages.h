#pragma once
// "getMessages": the recent messages newer than the page's last (timestamp,
// id), under "messages.msg<position>" (position 0 = newest).
//
// The page asks every few seconds from every open browser, so the reply is
// put together from each message's JSON text, written once and kept
// (MessageJsonCache), instead of a tree built and written per request. The
// bytes are the same as writing the reply's tree.

#include <string>

#include "BaseJsonCommand.h"
#include "MessageJsonCache.h"

class MessageProcessor;

class CommandGetMessages : public BaseJsonCommand {
 public:
  explicit CommandGetMessages(const MessageProcessor& processor);
  void execute(const std::shared_ptr<HttpRequest>& request, const boost::property_tree::ptree& requestTree,
               boost::property_tree::ptree& reply) override;
  const char* name() const override { return "getMessages"; }
  bool answersItself() const override { return true; }

  // The whole reply as JSON text: "status" "OK", the selected messages and
  // "message" "OK", laid out as the pretty-printing writer lays out a tree.
  std::string replyText(const boost::property_tree::ptree& requestTree);

 private:
  void writeReply(const boost::property_tree::ptree& requestTree, std::string& text);

  const MessageProcessor& processor_;
  MessageJsonCache texts_;
  std::string scratch_;  // the last reply's storage, reused (commands run one at a time)
};
