#pragma once
// A plain downlink message as tests of the stores and the JSON API need it:
// mode 2, label H1, block 5, not acknowledged, on 131.550 MHz.

#include <memory>
#include <string>

#include "Message.h"

inline std::shared_ptr<const Message> downlinkMessage(const std::string& addr, int32_t timestamp,
                                                      const std::string& text, int32_t direction = 1,
                                                      int32_t freq = 131550000) {
  auto m = std::make_shared<Message>();
  m->addr = addr;
  m->timestamp = timestamp;
  m->text = text;
  m->direction = direction;
  m->mode = '2';
  m->label = "H1";
  m->blockid = '5';
  m->ack = Message::kNak;
  m->freq = freq;
  return m;
}
