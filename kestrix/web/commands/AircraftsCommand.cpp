/*
 * Answers the aircraft query. "list" fills the reply from the AircraftCache and adds "total", and
 * "total" gives the count alone. Any other query, or an exception while answering, sets status
 * "ERROR" with a message.
 */
#include "AircraftsCommand.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <utility>

#include "AircraftCache.h"
#include "RequestData.h"

AircraftsCommand::AircraftsCommand(std::shared_ptr<AircraftCache> cache) : cache_(std::move(cache)) {}

void AircraftsCommand::execute(const std::shared_ptr<HttpRequest>&, const JsonValue& requestDocument,
                               JsonValue& reply) {
  const RequestData data(requestDocument);
  const std::string query = data.text("query");
  try {
    if (query == "list") {
      const auto offset = data.optionalInteger("offset");
      const auto count = data.optionalInteger("count");
      // A page needs both "offset" and "count"; with either missing, the whole list is returned.
      if (offset && count) {
        cache_->getAircraftsList(*offset, *count, reply);
      } else {
        cache_->getAllAircrafts(reply);
      }
      reply["total"] = cache_->aircraftCount();
    } else if (query == "total") {
      reply["total"] = cache_->aircraftCount();
    } else {
      reply["message"] = "Wrong query type";
      reply["status"] = "ERROR";
    }
  } catch (const std::exception& e) {
    reply["message"] = e.what();
    reply["status"] = "ERROR";
  }
}
