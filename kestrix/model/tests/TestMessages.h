#pragma once
// Messages made up for the tests.
//
// downlink() is the plain downlink message the tests start from: mode 2, not
// acknowledged, label H1, block 5, on 131.550 MHz, from `addr` with `text`.
// A test sets any other field it looks at (number, message number, flight,
// time stamp) on the copy it gets.

#include <boost/date_time/posix_time/posix_time.hpp>

#include <cstdint>
#include <memory>
#include <string>

#include "Message.h"

// Received at the given UTC time.
inline Message downlink(const boost::posix_time::ptime& receivedUtc, const std::string& addr,
                        const std::string& text) {
  Message m(receivedUtc);
  m.mode = '2';
  m.addr = addr;
  m.ack = Message::kNak;
  m.label = "H1";
  m.blockid = '5';
  m.text = text;
  m.freq = 131550000;
  return m;
}

// Stamped with the UTC clock, as a received message is.
inline Message downlink(const std::string& addr, const std::string& text) {
  return downlink(boost::posix_time::microsec_clock::universal_time(), addr, text);
}

// The shared form the stores and the JSON API keep, with its Unix time stamp,
// direction (1: air to ground) and channel.
inline std::shared_ptr<const Message> downlinkMessage(const std::string& addr, int32_t timestamp,
                                                      const std::string& text, int32_t direction = 1,
                                                      int32_t freq = 131550000) {
  auto m = std::make_shared<Message>(downlink(addr, text));
  m->timestamp = timestamp;
  m->direction = direction;
  m->freq = freq;
  return m;
}
