#pragma once
// "getAircrafts": a page of the aircraft heard ("list", with "offset" and
// "count"; the whole list when either is missing) and their number ("total").

#include <memory>

#include "BaseJsonCommand.h"

class AircraftCache;

class AircraftsCommand : public BaseJsonCommand {
 public:
  explicit AircraftsCommand(std::shared_ptr<AircraftCache> cache);
  void execute(const std::shared_ptr<HttpRequest>& request, const JsonValue& requestDocument,
               JsonValue& reply) override;
  const char* name() const override { return "getAircrafts"; }

 private:
  std::shared_ptr<AircraftCache> cache_;
};
