#include "JsonDispatcher.h"

#include <boost/property_tree/json_parser.hpp>

#include <sstream>
#include <stdexcept>
#include <utility>

#include "HttpResponse.h"
#include "JsonNesting.h"

void JsonDispatcher::registerCommand(std::shared_ptr<BaseJsonCommand> command) {
  if (!command) return;
  const std::string name = command->name();
  commands_.emplace(name, std::move(command));
}

void JsonDispatcher::dispatch(const std::shared_ptr<HttpRequest>& request) const {
  boost::property_tree::ptree reply;
  reply.put("status", "ERROR");
  boost::property_tree::ptree tree;
  try {
    // The reader recurses once per level: deep nesting is refused unread.
    if (!jsonNestingWithin(request->body)) throw std::runtime_error("nested too deeply");
    std::istringstream body(request->body);
    boost::property_tree::read_json(body, tree);
  } catch (const std::exception&) {
    reply.put("message", "Can't parse json");
    return sendJson(*request, reply);
  }
  const auto name = tree.get_child_optional("req");
  if (!name || !name->empty()) {
    reply.put("message", "Can't get request name");
    return sendJson(*request, reply);
  }
  const auto command = commands_.find(name->data());
  if (command == commands_.end()) {
    reply.put("message", "Unknown request name");
    return sendJson(*request, reply);
  }
  command->second->runCommand(tree, request);
}
