/*
 * Runs both AIS channels inside the process and collects their sentences instead of sending them
 * on. Each Channel is built for one of two paths, picked once by the AisDemodulator value. One
 * path is the front end followed by the receiver: frontEnd gets this Channel as its sink, and
 * consumeSamples passes what it delivers to the receiver. The other path is the coherent
 * demodulator. feed turns bytes into floats in one shared buffer and hands each buffer to channel
 * A and then to channel B. aisMessageKeys joins the fragments of each message into one key for
 * comparison.
 */
#include "AisChain.h"

#include <algorithm>

#include "NmeaFields.h"

struct AisChain::Channel : AisSampleSink {
  Channel(AisChain* owner, char letter, uint32_t hz, AisDemodulator demodulator)
      : receiver(letter, false), frontEnd(this), coherent(letter), useCoherent(demodulator == AisDemodulator::kCoherent) {
    // Letter 'A' goes to a_ and any other letter goes to b_. Every sentence also goes to all_, so
    // all_ holds both channels in the order the callbacks ran.
    auto collect = [owner, letter](const char* sentence) {
      (letter == 'A' ? owner->a_ : owner->b_).emplace_back(sentence);
      owner->all_.emplace_back(sentence);
    };
    receiver.setCallbacks(collect, nullptr);
    coherent.setSentenceCallback(collect);
    // As the device tunes them: after both channels exist, against 162 MHz.
    const float increment = AisFrontEnd::phaseIncrement(hz, 162000000, 288000);
    frontEnd.setPhaseIncrement(increment);
    coherent.setPhaseIncrement(increment);
  }
  void consumeSamples(const int16_t* samples, unsigned count) override { receiver.process(samples, count); }
  void process(const float* values, std::size_t count) {
    if (useCoherent) {
      coherent.process(values, count);
    } else {
      frontEnd.process(values, count);
    }
  }
  AisReceiver receiver;
  AisFrontEnd frontEnd;
  AisCoherentDemodulator coherent;
  bool useCoherent;
};

AisChain::AisChain(AisDemodulator demodulator)
    : channelA_(std::make_unique<Channel>(this, 'A', 161975000, demodulator)),
      channelB_(std::make_unique<Channel>(this, 'B', 162025000, demodulator)),
      floats_(102400) {}

AisChain::~AisChain() = default;

void AisChain::feed(const uint8_t* bytes, std::size_t count) {
  while (count > 0) {
    // The chunk is at most floats_.size(), which is 102400. For example, 250000 bytes go in as
    // 102400, 102400 and 45200.
    const std::size_t chunk = std::min(count, floats_.size());
    for (std::size_t i = 0; i < chunk; ++i) floats_[i] = static_cast<float>(bytes[i]) - 128.0f;
    // Both channels read the same floats_. A runs before B, so within one buffer all of A's
    // sentences reach all_ before any of B's.
    channelA_->process(floats_.data(), chunk);
    channelB_->process(floats_.data(), chunk);
    bytes += chunk;
    count -= chunk;
  }
}

// Any letter other than 'A' selects channel B.
const AisReceiver& AisChain::receiver(char channel) const {
  return (channel == 'A' ? channelA_ : channelB_)->receiver;
}

const AisCoherentDemodulator& AisChain::coherent(char channel) const {
  return (channel == 'A' ? channelA_ : channelB_)->coherent;
}

void AisChain::clear() {
  a_.clear();
  b_.clear();
  all_.clear();
}

// A sentence that does not split into exactly 7 fields is skipped. Fragment 1 restarts the key
// with the channel from f[4]. Each fragment then appends its payload from f[5]. When the fragment
// number equals the count (f[2] == f[1]), the key is stored with f[6] added. Example: fragments
// 2,1 and 2,2 on B give "B,<p1><p2>,<f[6] of the last>".
std::multiset<std::string> aisMessageKeys(const std::vector<std::string>& sentences) {
  std::multiset<std::string> keys;
  std::string pending;
  for (const auto& s : sentences) {
    const std::vector<std::string> f = nmeaFields(s);
    if (f.size() != 7) continue;
    if (f[2] == "1") pending = f[4] + ",";
    pending += f[5];
    if (f[1] == f[2]) keys.insert(pending + "," + f[6]);
  }
  return keys;
}
