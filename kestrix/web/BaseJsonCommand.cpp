/*
 * Runs a command's execute on a reply preset to "OK" and sends it, or sends a fresh "ERROR" reply
 * holding the exception's text.
 */
#include "BaseJsonCommand.h"

#include <nlohmann/json.hpp>

#include <exception>

#include "HttpResponse.h"

void BaseJsonCommand::runCommand(const JsonValue& requestDocument, const std::shared_ptr<HttpRequest>& request) {
  JsonValue reply;
  reply["status"] = "OK";
  try {
    execute(request, requestDocument, reply);
  } catch (const std::exception& e) {
    // Starts from an empty object so fields execute already set don't leak into the error reply.
    reply = JsonValue::object();
    reply["status"] = "ERROR";
    reply["message"] = e.what();
    sendJson(*request, reply);
    return;
  }
  if (!answersItself()) sendJson(*request, reply);
}

void sendJson(const HttpRequest& request, const JsonValue& reply) { sendJsonText(request, jsonText(reply)); }
