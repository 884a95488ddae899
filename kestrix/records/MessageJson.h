#pragma once
// The JSON object of one message, as served by the JSON interface and kept
// with the recent messages. Every value is stored as text.

#include <boost/property_tree/ptree.hpp>

#include "AcarsDict.h"
#include "Message.h"

class AircraftInfoCache;

// Adds, in this order: timestamp, id, mode, station_family, direction,
// acknowledged (then ack_direction when acknowledged), addr, text, msgno,
// flightid, label, freq, blockid, time, source (then sourceId for network
// messages), level (dB full scale, one decimal, when known), label_descr
// (when `labelDict` has the label), the aircraft
// record's keys (when `cache` has one for addr), and every VRS attribute whose
// name the object does not have yet. A key the object already has is
// overwritten in place. `labelDict` and `cache` may be null.
void toJson(const Message& message, boost::property_tree::ptree& tree, const AcarsLabelDict* labelDict,
            const AircraftInfoCache* cache);
