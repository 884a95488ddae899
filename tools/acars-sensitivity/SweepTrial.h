#pragma once
// One recording of the sensitivity sweep and what its measured channel should
// give: made in-process by the project's generator, or by the independent
// shared synthesizer run as a program.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "Message.h"

namespace sweep {

// A decoded message as compared with what was sent: frequency and fields.
using MessageKey =
    std::tuple<int32_t, char, std::string, char, std::string, char, std::string, std::string, std::string>;
MessageKey keyOf(const Message& m);

struct TrialSettings {
  double ebn0Db = 20.0;
  std::optional<double> audioPhaseDeg;  // empty: random for every message
  double offsetHz = 0.0;                // carrier frequency error
  std::optional<double> adjacentDb;     // a busy neighbour 25 kHz up at this level against the measured channel
  uint64_t seed = 1;
  std::size_t messages = 200;           // generator: messages per recording
  double gapSeconds = 0.5;              // mean silence between messages
};

// Where the shared synthesizer is and which messages it sends.
struct SynthesizerSetup {
  std::string program;
  std::string messages;   // its message list (the sample texts)
  std::string workDir;    // where its recordings go
};

class RecordingStream {
 public:
  virtual ~RecordingStream() = default;
  // Up to `max` bytes of the recording; 0 at the end.
  virtual std::size_t read(uint8_t* out, std::size_t max) = 0;
};

struct Trial {
  std::vector<uint32_t> channelsHz;  // the receiver's channels
  uint32_t centreHz = 0;
  uint32_t measuredHz = 0;
  std::vector<MessageKey> sent;       // on the measured channel
  std::vector<MessageKey> neighbour;  // on the adjacent channel
  std::vector<std::size_t> checkedBits;  // per sent message: bits from the block to the check sequence
  std::unique_ptr<RecordingStream> stream;
};

constexpr uint32_t kMeasuredHz = 131550000;
constexpr uint32_t kNeighbourHz = 131575000;

Trial generatorTrial(const TrialSettings& settings);
// Throws std::runtime_error when the synthesizer fails.
Trial synthesizerTrial(const TrialSettings& settings, const SynthesizerSetup& setup);

}  // namespace sweep
