#pragma once
// The json record: one JSON object per message, in the layout the common
// ACARS tools exchange (message routers, web front-ends, aggregators). On TCP
// the objects follow each other one per line; on UDP each datagram holds one.

#include <string>

#include "Message.h"

// The object of `message` followed by LF, keys in this order:
//   timestamp  receive time, Unix seconds with fraction (microseconds)
//   station_id the receiving station
//   channel    index of the frequency in --freq
//   freq       MHz (131.55)
//   level      signal level, dB full scale, one decimal
//   error      bits corrected in the block (always written)
//   mode, label, block_id
//   ack        the character, or false for NAK
//   tail, flight, msgno, text
//   end        true when the block was the last one (ETX)
//   app        {"name":"kestrix","ver":"<version>"}
// Empty or unknown fields are left out. Bytes that are not UTF-8 become
// U+FFFD. Never fails.
std::string formatJsonLine(const Message& message);
