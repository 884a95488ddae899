#pragma once
// The JSON object of one message, as served by the JSON interface and kept
// with the recent messages.

#include "AcarsDict.h"
#include "JsonValue.h"
#include "Message.h"

class AircraftInfoCache;

// Sets in `object`, in this order: timestamp, id (numbers), mode,
// station_family, direction (text), acknowledged (boolean; then
// ack_direction when true), addr, text, msgno, flightid, label (text), freq
// (number, Hz), blockid, time, source (text; then sourceId for network
// messages), level (number, dB full scale rounded to one decimal, when
// known), label_descr (when `labelDict` has the label), the aircraft
// record's keys (when `cache` has one for addr; text), and every VRS
// attribute whose name the object does not have yet (text). A key the
// object already has is overwritten in place. `labelDict` and `cache` may be
// null.
void toJson(const Message& message, JsonValue& object, const AcarsLabelDict* labelDict,
            const AircraftInfoCache* cache);
