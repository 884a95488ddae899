#include "BaseJsonCommand.h"

#include <exception>

#include "HttpResponse.h"

void BaseJsonCommand::runCommand(const boost::property_tree::ptree& requestTree,
                                 const std::shared_ptr<HttpRequest>& request) {
  boost::property_tree::ptree reply;
  reply.put("status", "OK");
  try {
    execute(request, requestTree, reply);
  } catch (const std::exception& e) {
    reply.clear();
    reply.put("status", "ERROR");
    reply.put("message", e.what());
    sendJson(*request, reply);
    return;
  }
  if (!answersItself()) sendJson(*request, reply);
}
