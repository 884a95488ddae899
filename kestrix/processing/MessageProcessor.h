#pragma once
// The single sink of every ACARS message, from the radio or from a network
// input. Two stages:
//  - processMessage, on the delivering thread: duplicate filter, the
//    no-uplink / no-sq / no-empty filters, numbering, one shared copy queued
//    for the VrsDb worker, then the aircraft information lookup and the
//    output feeds;
//  - outputMessage, on the VrsDb worker: aircraft cache, CSV log, the list of
//    recent messages, console text and text log, in numbering order. The
//    console text is handed to a ConsoleWriter, so a stalled console reader
//    holds up nothing else.
//
// The queue between the stages is bounded (kOutputQueueLimit): when it is
// full, new messages are dropped, counted and logged once per episode, and
// acceptsMore() turns false a little earlier so that sources that can wait (a
// TCP peer) stop reading instead of losing anything.
//
// Start-up: construct, set the flags and the optional components, then start
// the sources. Shutdown: stop the sources, then destroy (or call stop()): the
// messages already queued are output for at most VrsDb::kStopDrainLimit; what
// is left then is counted in the stop log line.

#include <atomic>
#include <cstdint>
#include <deque>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "AcarsDict.h"
#include "ConsoleWriter.h"
#include "DuplicateFilter.h"
#include "Message.h"
#include "MessageOutput.h"
#include "MessageSink.h"
#include "MetricsRegistry.h"
#include "TextLog.h"
#include "VrsDb.h"

// Optional components: the processor holds them and calls them at the points
// named in MessageProcessor.cpp; each may be absent.
class AircraftCache;
class AircraftInfoCache;
class FeedManager;
class FileDumper;

class MessageProcessor : public MessageSink, public MessageOutput {
 public:
  static constexpr std::size_t kRecentLimit = 100;
  static constexpr std::size_t kOutputQueueLimit = 10000;
  // acceptsMore() is false once fewer than this many places are left: more
  // than one read of a TCP input can bring.
  static constexpr std::size_t kInputHeadroom = 1000;

  // `labelDict` (may be null) is lent for the processor's lifetime. The
  // aircraft and airline dictionaries default to the process-wide ones.
  // Starts the VrsDb worker.
  explicit MessageProcessor(const AcarsLabelDict* labelDict);
  ~MessageProcessor() override;

  MessageProcessor(const MessageProcessor&) = delete;
  MessageProcessor& operator=(const MessageProcessor&) = delete;

  // --- configuration, before any source starts ---------------------------
  void setConsoleEnabled(bool on) { consoleEnabled_ = on; }  // off: --no-console
  void setNoUplink(bool on) { noUplink_ = on; }              // --no-uplink
  void setNoSq(bool on) { noSq_ = on; }                      // --no-sq
  void setNoEmpty(bool on) { noEmpty_ = on; }                // --no-empty
  // The station every message without one is stamped with (--station-id),
  // and the channel frequencies in --freq order: a message from the own radio
  // gets the index of its frequency as its channel.
  void setStation(std::string stationId, std::vector<uint32_t> channelsHz);
  void setLogPath(const std::string& path) {  // --logfile value
    logPath_ = path;
    textLog_.setPath(path);
  }
  void setLogEnabled(bool on) { logEnabled_ = on; }          // on with --logfile
  // Where console text goes (default: std::cout; nullptr restores it).
  void setConsoleStream(std::ostream* stream);
  // Replaces the aircraft and airline dictionaries used for console text (any
  // may be null).
  void setAircraftDictionaries(const AcarsAircraftPrimaryDict* primary, const AcarsAircraftSecondaryDict* secondary,
                               const AcarsAirlinesDict* airlines);
  // The optional components, held jointly with their other users (the feed
  // manager is only pointed to). setAircraftCache also hands the cache the
  // label dictionary for the messages it serves.
  void setAircraftInfoCache(std::shared_ptr<AircraftInfoCache> cache) { aircraftInfo_ = std::move(cache); }
  void setAircraftCache(std::shared_ptr<AircraftCache> cache);
  void setCsvLog(std::shared_ptr<FileDumper> dumper) { csvLog_ = std::move(dumper); }
  // Cleared (nullptr) at shutdown before the manager is destroyed.
  void setFeedManager(FeedManager* feeds) { feeds_.store(feeds); }
  VrsDb& vrsDb() { return vrs_; }  // setUrl() for --vrs-url
  // What the JSON form of a message is built with.
  const AcarsLabelDict* labelDictionary() const { return labelDict_; }
  const std::shared_ptr<AircraftInfoCache>& aircraftInfoCache() const { return aircraftInfo_; }

  bool consoleEnabled() const { return consoleEnabled_; }
  bool noUplink() const { return noUplink_; }
  bool noSq() const { return noSq_; }
  bool noEmpty() const { return noEmpty_; }
  bool logEnabled() const { return logEnabled_; }
  const std::string& logPath() const { return logPath_; }

  // --- first stage: any thread, concurrently --------------------------------
  void processMessage(uint32_t time, const Message& message) override;
  // False while the queue in front of the output stage is nearly full.
  bool acceptsMore() const override;
  // The queue's bound (kOutputQueueLimit unless a test sets another).
  void setOutputQueueLimit(std::size_t limit) { outputQueueLimit_ = limit; }
  // Messages dropped because that queue was full.
  uint64_t droppedAtFullQueue() const { return droppedAtFullQueue_; }

  // --- second stage: the VrsDb worker only ----------------------------------
  void outputMessage(const std::shared_ptr<const Message>& message) override;

  // --- readers ---------------------------------------------------------------
  struct RecentEntry {
    unsigned index;  // 0 = newest message of the recent list
    std::shared_ptr<const Message> message;
  };
  // The recent messages newer than (sinceTimestamp, sinceId), newest first:
  // timestamp greater, or equal with a greater id (both compared unsigned).
  // `index` counts every entry walked, selected or not, so the JSON keys
  // msg<index> keep their gaps.
  std::vector<RecentEntry> getRecentMessages(uint32_t sinceTimestamp, uint32_t sinceId) const;

  // Copies of the recent list, oldest first.
  std::vector<std::shared_ptr<const Message>> recentMessages() const;

  // Ends the second stage: outputs what is queued, then joins the worker.
  // Called by the destructor; call it earlier to flush at shutdown.
  void stop();

 private:
  bool passesFilters(const Message& message) const;
  // Station and channel, where the message has none yet.
  void stampStation(Message& message) const;
  // Call sites of the optional components (aircraft information lookup,
  // output feeds, aircraft cache, CSV log). Each does nothing while its
  // component is not set.
  void requestAircraftInfo(const Message& message);
  void broadcastToFeeds(const Message& message);
  void updateAircraftCache(const std::shared_ptr<const Message>& message);
  void writeCsvLog(const Message& message);
  // The text log of --logfile: a dated file, a new one for each UTC date.
  void writeTextLog(const std::string& text);

  // Guards the recent list only: the web server reads it.
  mutable std::mutex lock_;
  std::deque<std::shared_ptr<const Message>> recent_;
  // Serialises the console text and the text log, and guards the
  // dictionaries they are built with.
  std::mutex outputMutex_;
  // Counts a message dropped at a full queue; logs the start of an episode.
  void noteDroppedAtFullQueue();
  // Logs the end of an episode of drops once the queue has room again.
  void noteQueueHasRoom();

  // Numbering: the id and the queue position are taken under one lock, so
  // messages reach the queue (and the recent list) in id order.
  std::mutex numberingMutex_;
  uint32_t nextId_ = 0;
  uint32_t lastTimestamp_ = 0;  // of the last numbered message
  bool anyNumbered_ = false;

  std::atomic<bool> logEnabled_{false};
  std::atomic<bool> consoleEnabled_{true};
  std::string logPath_;
  TextLog textLog_;  // under outputMutex_
  ConsoleWriter console_;

  std::atomic<std::size_t> outputQueueLimit_{kOutputQueueLimit};
  std::atomic<uint64_t> droppedAtFullQueue_{0};
  std::mutex dropEpisodeMutex_;
  bool dropEpisode_ = false;         // guarded by dropEpisodeMutex_
  uint64_t droppedInEpisode_ = 0;    // guarded by dropEpisodeMutex_

  std::atomic<FeedManager*> feeds_{nullptr};
  const AcarsAircraftPrimaryDict* primaryAircraftDict_;
  const AcarsAircraftSecondaryDict* secondaryAircraftDict_;
  const AcarsLabelDict* labelDict_;
  const AcarsAirlinesDict* airlinesDict_;

  std::string stationId_;
  std::vector<uint32_t> channelsHz_;

  DuplicateFilter duplicates_;
  // The program's metrics: counted on the delivering threads, lock-free.
  MetricCounter& duplicatesDropped_;
  MetricCounter& messagesFiltered_;
  MetricCounter& queueDropped_;
  MetricFamily& inputMessages_;  // by input feed
  std::atomic<bool> noUplink_{false};
  std::atomic<bool> noSq_{false};
  std::atomic<bool> noEmpty_{false};

  std::shared_ptr<AircraftInfoCache> aircraftInfo_;
  std::shared_ptr<AircraftCache> aircraftCache_;
  std::shared_ptr<FileDumper> csvLog_;

  // Last: its worker calls back into the members above.
  VrsDb vrs_;
};
