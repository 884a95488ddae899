#pragma once
// "getMessages": the recent messages newer than the page's last (timestamp,
// id), under "messages.msg<position>" (position 0 = newest).

#include "BaseJsonCommand.h"

class MessageProcessor;

class CommandGetMessages : public BaseJsonCommand {
 public:
  explicit CommandGetMessages(const MessageProcessor& processor) : processor_(processor) {}
  void execute(const std::shared_ptr<HttpRequest>& request, const boost::property_tree::ptree& requestTree,
               boost::property_tree::ptree& reply) override;
  const char* name() const override { return "getMessages"; }

 private:
  const MessageProcessor& processor_;
};
