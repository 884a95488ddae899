#include "CommandGetConfig.h"

#include <nlohmann/json.hpp>

// Ignores the request; the reply is the two URLs given at construction plus the class constants.
void CommandGetConfig::execute(const std::shared_ptr<HttpRequest>&, const JsonValue&, JsonValue& reply) {
  reply["vrsUrl"] = vrsUrl_;
  reply["picturesUrl"] = picturesUrl_;
  reply["localPicturesUrl"] = kLocalPicturesUrl;
  reply["version"] = kVersion;
  reply["message"] = "OK";
}
