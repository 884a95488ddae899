#pragma once
// "getAircraftMessages": the stored messages of one aircraft ("addr") newer
// than "timestamp", oldest first, under "messages".

#include <memory>

#include "BaseJsonCommand.h"

class AircraftCache;

class AircraftMessagesCommand : public BaseJsonCommand {
 public:
  explicit AircraftMessagesCommand(std::shared_ptr<AircraftCache> cache);
  void execute(const std::shared_ptr<HttpRequest>& request, const JsonValue& requestDocument,
               JsonValue& reply) override;
  const char* name() const override { return "getAircraftMessages"; }

 private:
  std::shared_ptr<AircraftCache> cache_;
};
