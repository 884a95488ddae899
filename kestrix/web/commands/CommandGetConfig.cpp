#include "CommandGetConfig.h"

#include <boost/property_tree/ptree.hpp>

void CommandGetConfig::execute(const std::shared_ptr<HttpRequest>&, const boost::property_tree::ptree&,
                               boost::property_tree::ptree& reply) {
  reply.put("vrsUrl", vrsUrl_);
  reply.put("picturesUrl", picturesUrl_);
  reply.put("localPicturesUrl", kLocalPicturesUrl);
  reply.put("version", kVersion);
  reply.put("message", "OK");
}
