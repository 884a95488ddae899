#pragma once
// Reads an sbs or kx2 record received from another receiver back into a
// Message.

#include <iosfwd>
#include <string>
#include <string_view>

#include "Message.h"

// Fills `message` from `record` (as cut by the framer, delimiter included)
// and answers whether the record was accepted. Trailing NUL bytes, then
// trailing CR and LF are dropped; the rest is split at every comma. Fields:
// 0 date and 1 clock (ignored; the message keeps its own receive time),
// 2 frequency in MHz, 3 mode, 4 addr, 5 ack, 6 label, 7 blockid, 8 msgno,
// 9 flightid, 10… text (joined again with commas).
//
// Rejected: fewer than 10 fields ("message rejected" on `errors`), and
// silently a frequency that is not a whole finite decimal number within
// 0 … 4294.967295 MHz. Control characters of the text other than CR and LF
// become '?', as for texts received from the air. `sourceName` becomes the
// message's sourceId; source is set to network.
bool parseRecord(std::string_view record, const std::string& sourceName, Message& message, std::ostream& errors);
bool parseRecord(std::string_view record, const std::string& sourceName, Message& message);
// The same, with the reason for a rejection in `reason` ("fewer than 10
// fields", "bad frequency") and nothing written anywhere.
bool parseRecord(std::string_view record, const std::string& sourceName, Message& message, std::string& reason);

// The frequency field in Hz (MHz × 10⁶, truncated), or false.
bool parseRecordFrequency(std::string_view field, uint32_t& hz);

namespace record_detail {
// The fields a network record does not carry, derived from mode, block id and
// ack as for sbs: station family, direction and the acknowledged direction
// (left as it is for NAK).
void setNetworkDerivedFields(Message& message);
}  // namespace record_detail
