#pragma once
// Reads a json record (one JSON object, see JsonRecordFormat.h) received from
// another receiver back into a Message.

#include <string>
#include <string_view>

#include "Message.h"

// Fills `message` from `record` (as cut by the framer, trailing CR, LF and
// NUL bytes allowed) and answers whether it was accepted; on refusal `reason`
// says why ("not valid JSON at byte 7", "field \"freq\" is not a number", ...)
// and `message` must not be used.
//
// The record must be one JSON object with a one-character "mode". Known keys
// must have their type: timestamp, freq, level numbers; channel, error
// non-negative integers; mode, block_id one-character strings; ack a
// one-character string or false; label (up to 2 characters), station_id,
// tail, flight, msgno, text strings; end a boolean. Unknown keys are ignored.
// The receive time is the record's timestamp when it has one; station_id,
// channel, level and error are kept as sent. Control characters of the text
// other than CR and LF become '?', as for texts received from the air.
// `sourceName` becomes the message's sourceId; source is set to network and
// the derived fields (station family, directions) are set as for sbs.
bool parseJsonRecord(std::string_view record, const std::string& sourceName, Message& message, std::string& reason);
