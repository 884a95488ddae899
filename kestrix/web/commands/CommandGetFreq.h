#pragma once
// "getFreq": the channel frequencies in Hz under "freqs.freq<i>".

#include <cstdint>
#include <vector>

#include "BaseJsonCommand.h"

class CommandGetFreq : public BaseJsonCommand {
 public:
  explicit CommandGetFreq(std::vector<int32_t> frequencies) : frequencies_(std::move(frequencies)) {}
  void execute(const std::shared_ptr<HttpRequest>& request, const boost::property_tree::ptree& requestTree,
               boost::property_tree::ptree& reply) override;
  const char* name() const override { return "getFreq"; }

 private:
  std::vector<int32_t> frequencies_;
};
