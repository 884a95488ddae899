#pragma once
// The decoder at the end of one AIS channel: runs the channel's receiver over
// each block of frequency samples and hands every sentence to the line outputs
// (in the order they were added), then to the console log.
//
// Runs on the channel's thread; the outputs take care of their own threading
// (the program's network outputs post to the I/O service).

#include "AisChannelMetrics.h"
#include "AisFrontEnd.h"
#include "AisReceiver.h"
#include "AisSentence.h"
#include "SdrDecoder.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class AisSignalDecoder : public SdrDecoder, public AisSampleSink {
 public:
  AisSignalDecoder(char channel, bool verbose);
  ~AisSignalDecoder() override;
  // The receiver's sentence callback points back at this object.
  AisSignalDecoder(const AisSignalDecoder&) = delete;
  AisSignalDecoder& operator=(const AisSignalDecoder&) = delete;

  // Float samples are truncated to 16 bits (and clamped) before decoding.
  void consume(const float* samples, unsigned count) override;
  // The front end's entry: one block of 16-bit frequency samples.
  void consumeSamples(const int16_t* samples, unsigned count) override;

  // Receives each sentence with its "\r\n" line ending, on the channel's thread.
  using LineOutput = std::function<void(const std::string& line)>;
  void addLineOutput(LineOutput output);
  // Receives each sentence with its channel and message level, on the
  // channel's thread; in one order with the line outputs.
  using SentenceOutput = std::function<void(const AisSentence& sentence)>;
  void addSentenceOutput(SentenceOutput output) { outputs_.push_back(std::move(output)); }
  void setConsole(bool console) { console_ = console; }
  // Hands a sentence from another demodulator of this channel to the outputs
  // and the console, as the receiver's own sentences go, with the level of
  // its message (NaN: not measured).
  void deliverSentence(const char* sentence, float levelDb);

  char channel() const { return channel_; }
  AisReceiver& receiver() { return receiver_; }
  AisChannelMetrics& metrics() { return metrics_; }

 private:
  void onSentence(const char* sentence, float levelDb);

  char channel_;
  AisReceiver receiver_;
  std::vector<SentenceOutput> outputs_;
  bool console_ = true;
  bool verbose_;
  AisChannelMetrics metrics_;
  std::array<int16_t, AisFrontEnd::kBlockSize> converted_{};
};
