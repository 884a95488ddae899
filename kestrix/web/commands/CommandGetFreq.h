/*
 * Declares getFreq; the frequency list is fixed at construction, so every request gets the same
 * reply, in the list's order.
 */
#pragma once
// "getFreq": the channel frequencies in Hz (numbers) under "freqs.freq<i>".

#include <cstdint>
#include <vector>

#include "BaseJsonCommand.h"

class CommandGetFreq : public BaseJsonCommand {
 public:
  explicit CommandGetFreq(std::vector<int32_t> frequencies) : frequencies_(std::move(frequencies)) {}
  void execute(const std::shared_ptr<HttpRequest>& request, const JsonValue& requestDocument,
               JsonValue& reply) override;
  const char* name() const override { return "getFreq"; }

 private:
  std::vector<int32_t> frequencies_;
};
