#include "CommandGetMessages.h"

#include <boost/property_tree/ptree.hpp>

#include <string>

#include "MessageJson.h"
#include "MessageProcessor.h"

void CommandGetMessages::execute(const std::shared_ptr<HttpRequest>&, const boost::property_tree::ptree& requestTree,
                                 boost::property_tree::ptree& reply) {
  int32_t id = 0;
  int32_t timestamp = 0;
  try {
    id = requestTree.get<int32_t>("data.id");
    timestamp = requestTree.get<int32_t>("data.timestamp");
  } catch (const std::exception&) {
    id = 0;
    timestamp = 0;
  }
  using Path = boost::property_tree::ptree::path_type;
  for (const auto& entry : processor_.getRecentMessages(static_cast<uint32_t>(timestamp), static_cast<uint32_t>(id))) {
    boost::property_tree::ptree object;
    toJson(*entry.message, object, processor_.labelDictionary(), processor_.aircraftInfoCache().get());
    // Literal path pieces: a '.' inside a key must not split it.
    reply.put_child(Path("messages", '\0') / Path("msg" + std::to_string(entry.index), '\0'), object);
  }
  reply.put("message", "OK");
}
