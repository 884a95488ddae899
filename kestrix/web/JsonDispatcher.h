#pragma once
// The "/json" endpoint: reads {"req": name, "data": {...}} from the request
// body, runs the named command and always answers with one JSON object.

#include <map>
#include <memory>
#include <string>

#include "BaseJsonCommand.h"
#include "HttpRequest.h"

class JsonDispatcher {
 public:
  // Keyed by the command's name; a second command of the same name is dropped.
  void registerCommand(std::shared_ptr<BaseJsonCommand> command);
  void dispatch(const std::shared_ptr<HttpRequest>& request) const;
  void clear() { commands_.clear(); }
  std::size_t size() const { return commands_.size(); }

 private:
  std::map<std::string, std::shared_ptr<BaseJsonCommand>> commands_;
};
