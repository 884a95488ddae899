#include "AircraftMessagesCommand.h"

#include <boost/property_tree/ptree.hpp>

#include <string>
#include <utility>

#include "AircraftCache.h"

AircraftMessagesCommand::AircraftMessagesCommand(std::shared_ptr<AircraftCache> cache) : cache_(std::move(cache)) {}

void AircraftMessagesCommand::execute(const std::shared_ptr<HttpRequest>&,
                                      const boost::property_tree::ptree& requestTree,
                                      boost::property_tree::ptree& reply) {
  const std::string addr = requestTree.get<std::string>("data.addr");
  const int32_t since = requestTree.get<int32_t>("data.timestamp");
  boost::property_tree::ptree messages;
  cache_->getAircraftMessages(addr, since, messages);
  reply.add_child("messages", messages);
}
