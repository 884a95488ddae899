#include "CommandGetFreq.h"

#include <boost/property_tree/ptree.hpp>

#include <string>

void CommandGetFreq::execute(const std::shared_ptr<HttpRequest>&, const boost::property_tree::ptree&,
                             boost::property_tree::ptree& reply) {
  for (std::size_t i = 0; i < frequencies_.size(); ++i) {
    reply.put("freqs.freq" + std::to_string(i), frequencies_[i]);
  }
  reply.put("message", "OK");
}
