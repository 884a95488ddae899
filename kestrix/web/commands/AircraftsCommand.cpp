#include "AircraftsCommand.h"

#include <boost/property_tree/ptree.hpp>

#include <optional>
#include <string>
#include <utility>

#include "AircraftCache.h"

AircraftsCommand::AircraftsCommand(std::shared_ptr<AircraftCache> cache) : cache_(std::move(cache)) {}

void AircraftsCommand::execute(const std::shared_ptr<HttpRequest>&, const boost::property_tree::ptree& requestTree,
                               boost::property_tree::ptree& reply) {
  const std::string query = requestTree.get<std::string>("data.query");
  try {
    if (query == "list") {
      const auto offset = requestTree.get_optional<int32_t>("data.offset");
      const auto count = requestTree.get_optional<int32_t>("data.count");
      if (offset && count) {
        cache_->getAircraftsList(*offset, *count, reply);
      } else {
        cache_->getAllAircrafts(reply);
      }
      reply.put("total", cache_->aircraftCount());
    } else if (query == "total") {
      reply.put("total", cache_->aircraftCount());
    } else {
      reply.put("message", "Wrong query type");
      reply.put("status", "ERROR");
    }
  } catch (const std::exception& e) {
    reply.put("message", e.what());
    reply.put("status", "ERROR");
  }
}
