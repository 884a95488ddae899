#pragma once
// A recording's content: which blocks go out on which channels and when, at
// what level, around which centre frequency.

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "AcarsFrame.h"
#include "Recording.h"
#include "Transmission.h"

namespace acarsgen {

constexpr double kSampleRateHz = 1400000.0;

// Carrier level, given in one of three ways. With noise sigma σ per I/Q
// component over the 1.4 MHz band (one-sided N0 = 2σ²/Fs on the envelope) and
// modulation depth M:
//   Eb/N0 = (A·M)²/2 · (1/2400) / N0        (MSK audio energy per bit)
//   C/N   = A²/2 / (N0 · 2400)              (carrier in a 2,400 Hz band)
struct SignalLevel {
  enum class Kind { EbN0Db, CnrDb, Amplitude };
  Kind kind = Kind::EbN0Db;
  double value = 20.0;

  double amplitude(double noiseSigma, double depth) const;
  // Eb/N0 in dB that a carrier amplitude gives (infinite without noise).
  static double ebn0Db(double amplitude, double noiseSigma, double depth);
};

struct MessageSpec {
  AcarsBlock block;
  std::vector<uint32_t> channelsHz;   // empty: next channel in turn; two or more: sent on all at once
  std::optional<double> startSeconds; // empty: after the previous message and a gap
  double levelDb = 0.0;               // carrier level against the scenario's level
};

struct ScenarioConfig {
  std::vector<uint32_t> channelsHz;    // the receiver's channel list
  uint32_t centreHz = 0;               // 0: the receiver's channel plan
  double noiseSigma = 5.0;             // ADC units per I/Q component
  SignalLevel level;
  double depth = 0.9;
  double carrierOffsetHz = 0.0;        // added to every carrier (transmitter error)
  double audioPhase = 0.0;             // radians
  bool randomAudioPhase = false;       // a random audio phase for every transmission instead
  int prekeyChars = 16;
  double gapSeconds = 0.5;             // mean silence between messages
  bool randomGap = true;               // uniform in [gap/2, 3·gap/2] instead of exactly gap
  double leadSeconds = 0.1;            // silence before the first message
  double tailSeconds = 0.3;            // silence after the last one
  double minDurationSeconds = 0.0;     // pad the recording with noise to at least this
  uint64_t seed = 1;
};

struct ScheduledMessage {
  MessageSpec spec;
  std::vector<uint32_t> channelsHz;  // where it was sent
  double startSeconds = 0.0;
  double endSeconds = 0.0;
};

class Scenario {
 public:
  // Throws std::invalid_argument for an empty channel list, a message on a
  // channel outside the list or a block that does not encode, and the channel
  // plan's SdrException when the channels do not fit one band.
  Scenario(const ScenarioConfig& config, const std::vector<MessageSpec>& messages);

  uint32_t centreHz() const { return centreHz_; }
  double amplitude() const { return amplitude_; }
  double durationSeconds() const { return static_cast<double>(totalSamples_) / kSampleRateHz; }
  uint64_t totalSamples() const { return totalSamples_; }
  const std::vector<ScheduledMessage>& messages() const { return messages_; }

  RecordingRenderer renderer() const;

 private:
  ScenarioConfig config_;
  uint32_t centreHz_ = 0;
  double amplitude_ = 0.0;
  std::vector<ScheduledMessage> messages_;
  std::vector<Transmission> transmissions_;
  uint64_t totalSamples_ = 0;
};

// Centre frequency the receiver's channel plan picks for these channels.
uint32_t planCentre(std::vector<uint32_t> channelsHz);

}  // namespace acarsgen
