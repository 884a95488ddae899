/*
 * Answers getAircraftMessages: reads "addr" and "timestamp" through RequestData, has the shared
 * AircraftCache fill a fresh JSON array for that aircraft, and stores the array under "messages".
 */
#include "AircraftMessagesCommand.h"

#include <nlohmann/json.hpp>

#include <string>
#include <utility>

#include "AircraftCache.h"
#include "RequestData.h"

AircraftMessagesCommand::AircraftMessagesCommand(std::shared_ptr<AircraftCache> cache) : cache_(std::move(cache)) {}

void AircraftMessagesCommand::execute(const std::shared_ptr<HttpRequest>&, const JsonValue& requestDocument,
                                      JsonValue& reply) {
  const RequestData data(requestDocument);
  const std::string addr = data.text("addr");
  const int32_t since = data.integer("timestamp");
  JsonValue messages = JsonValue::array();
  cache_->getAircraftMessages(addr, since, messages);
  reply["messages"] = std::move(messages);
}
