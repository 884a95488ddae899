/*
 * Serializes a Boost property tree with write_json and passes the text to sendJsonText.
 */
#include "JsonResponse.h"

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <sstream>

#include "HttpResponse.h"

void sendJson(const HttpRequest& request, const boost::property_tree::ptree& tree) {
  std::ostringstream json;
  boost::property_tree::write_json(json, tree);
  sendJsonText(request, json.str());
}
