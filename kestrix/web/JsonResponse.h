#pragma once
// A JSON API reply written from a property tree, on top of the HTTP server's
// generic answers (HttpResponse.h).

#include <boost/property_tree/ptree_fwd.hpp>

#include "HttpRequest.h"

// Pretty-printed JSON with Content-Type and Content-Length.
void sendJson(const HttpRequest& request, const boost::property_tree::ptree& tree);
