/*
 * Parses the request body as JSON, takes the string "req" member as a command name and hands the
 * whole document and the request to the command registered under that name. Any failure before
 * that point is answered here with a JSON object whose "status" is "ERROR" and whose "message"
 * names the step that failed. Commands are keyed by their own name().
 */
#include "JsonDispatcher.h"

#include <nlohmann/json.hpp>

#include <exception>
#include <utility>

#include "HttpResponse.h"

void JsonDispatcher::registerCommand(std::shared_ptr<BaseJsonCommand> command) {
  if (!command) return;
  const std::string name = command->name();
  // emplace leaves an existing entry untouched, so the first command registered under a name is
  // kept.
  commands_.emplace(name, std::move(command));
}

void JsonDispatcher::dispatch(const std::shared_ptr<HttpRequest>& request) const {
  JsonValue reply;
  reply["status"] = "ERROR";
  JsonValue document;
  try {
    // Deep nesting is refused unread (parseJson).
    document = parseJson(request->body);
  } catch (const std::exception&) {
    reply["message"] = "Can't parse json";
    return sendJson(*request, reply);
  }
  // A document that is not an object (an array, a number) is treated like one without "req".
  const auto name = document.is_object() ? document.find("req") : document.end();
  if (name == document.end() || !name->is_string()) {
    reply["message"] = "Can't get request name";
    return sendJson(*request, reply);
  }
  const auto command = commands_.find(name->get<std::string>());
  if (command == commands_.end()) {
    reply["message"] = "Unknown request name";
    return sendJson(*request, reply);
  }
  // From here the command writes its own answer; the dispatcher sends nothing more.
  command->second->runCommand(document, request);
}
