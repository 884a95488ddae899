#include "MessageProcessor.h"

#include <algorithm>
#include <iostream>

#include "AircraftCache.h"
#include "AircraftInfoCache.h"
#include "ConsoleText.h"
#include "FeedManager.h"
#include "FileDumper.h"
#include "Log.h"

namespace {

// A caller's clock reading may lag the one of a message numbered just before
// it on another thread (both read the clock before the call, in either
// order). Timestamps that lag by at most this much take the previous one, so
// (timestamp, id) grows in numbering order and a poller that asks for
// messages newer than the last one it saw never skips one. A larger step back
// is a clock change and is kept as it is.
constexpr int32_t kMaxTimestampLagSeconds = 2;

}  // namespace

MessageProcessor::MessageProcessor(const AcarsLabelDict* labelDict)
    : primaryAircraftDict_(&acarsAircraftPrimaryDict()),
      secondaryAircraftDict_(&acarsAircraftSecondaryDict()),
      labelDict_(labelDict),
      airlinesDict_(&acarsAirlinesDict()),
      duplicatesDropped_(metricsRegistry()
                             .counterFamily("kestrix_duplicates_dropped_total",
                                            "Messages dropped as duplicates of one received shortly before.")
                             .counter()),
      messagesFiltered_(metricsRegistry()
                            .counterFamily("kestrix_messages_filtered_total",
                                           "Messages left out by --no-uplink, --no-sq or --no-empty.")
                            .counter()),
      queueDropped_(metricsRegistry()
                        .counterFamily("kestrix_queue_dropped_messages_total",
                                       "Messages dropped because the output queue was full.")
                        .counter()),
      inputMessages_(metricsRegistry().counterFamily("kestrix_input_messages_total",
                                                     "Messages received from each network input feed.", {"feed"})),
      vrs_(*this) {}

MessageProcessor::~MessageProcessor() {
  stop();
  // The CSV log's file is closed and its rotation timer cancelled; then the
  // shared components are let go.
  if (csvLog_) csvLog_->shutdown();
  csvLog_.reset();
  aircraftCache_.reset();
  aircraftInfo_.reset();
}

void MessageProcessor::stop() {
  vrs_.stop();
  console_.stop();
}

void MessageProcessor::setConsoleStream(std::ostream* stream) { console_.setStream(stream); }

void MessageProcessor::setAircraftDictionaries(const AcarsAircraftPrimaryDict* primary,
                                               const AcarsAircraftSecondaryDict* secondary,
                                               const AcarsAirlinesDict* airlines) {
  std::lock_guard<std::mutex> guard(outputMutex_);
  primaryAircraftDict_ = primary;
  secondaryAircraftDict_ = secondary;
  airlinesDict_ = airlines;
}

bool MessageProcessor::passesFilters(const Message& m) const {
  if (noUplink_) {
    // Uplinks: mode or block id out of the downlink ranges, or a radio block
    // without a text part.
    if (static_cast<unsigned char>(m.mode) > 'Z') return false;
    if (static_cast<unsigned char>(m.blockid) > '9') return false;
    if (m.textDelimiter == Message::kEtx) return false;
  }
  if (noEmpty_ && m.text.empty()) return false;
  if (noSq_ && m.label == "SQ") return false;
  return true;
}

void MessageProcessor::processMessage(uint32_t time, const Message& message) {
  if (message.source != 0) {
    // Counted per feed: a server feed's source names its peer after a space
    // ("inServer(SBS:5555) 10.0.0.7:40122"), which would make a series of
    // every connection.
    inputMessages_.counter({message.sourceId.substr(0, message.sourceId.find(' '))}).increment();
  }
  if (!duplicates_.isNew(time, message)) {
    duplicatesDropped_.increment();
    return;
  }
  if (!passesFilters(message)) {
    messagesFiltered_.increment();
    return;
  }

  auto shared = std::make_shared<Message>(message);
  stampStation(*shared);
  uint32_t id;
  uint32_t stamp = time;
  {
    std::lock_guard<std::mutex> numbering(numberingMutex_);
    // Only this stage adds to the queue, and only under this lock: a message
    // that finds room here is queued below.
    if (vrs_.queued() >= outputQueueLimit_) {
      noteDroppedAtFullQueue();
      return;
    }
    noteQueueHasRoom();
    id = nextId_++;  // 32 bits, wraps
    if (anyNumbered_) {
      const int32_t lag = static_cast<int32_t>(lastTimestamp_ - time);
      if (lag > 0 && lag <= kMaxTimestampLagSeconds) stamp = lastTimestamp_;
    }
    lastTimestamp_ = stamp;
    anyNumbered_ = true;
    shared->id = static_cast<int32_t>(id);
    shared->timestamp = static_cast<int32_t>(stamp);
    // From here on only the worker touches the shared copy (it sets `vrs`).
    vrs_.enqueue(shared);
  }

  if (!aircraftInfo_ && !feeds_) return;
  // A private numbered copy: the shared one may be getting its `vrs` on the
  // worker thread meanwhile.
  Message numbered(message);
  stampStation(numbered);
  numbered.id = static_cast<int32_t>(id);
  numbered.timestamp = static_cast<int32_t>(stamp);
  requestAircraftInfo(numbered);
  broadcastToFeeds(numbered);
}

void MessageProcessor::setStation(std::string stationId, std::vector<uint32_t> channelsHz) {
  stationId_ = std::move(stationId);
  channelsHz_ = std::move(channelsHz);
}

void MessageProcessor::stampStation(Message& message) const {
  if (message.stationId.empty()) message.stationId = stationId_;
  if (message.source != 0 || message.channel >= 0) return;
  const auto it = std::find(channelsHz_.begin(), channelsHz_.end(), static_cast<uint32_t>(message.freq));
  if (it != channelsHz_.end()) message.channel = static_cast<int32_t>(it - channelsHz_.begin());
}

bool MessageProcessor::acceptsMore() const { return vrs_.queued() + kInputHeadroom < outputQueueLimit_; }

void MessageProcessor::noteDroppedAtFullQueue() {
  ++droppedAtFullQueue_;
  queueDropped_.increment();
  std::lock_guard<std::mutex> guard(dropEpisodeMutex_);
  ++droppedInEpisode_;
  if (dropEpisode_) return;
  dropEpisode_ = true;
  writeLog(WARNING, "MessageProcessor::processMessage(): output queue full (" + std::to_string(outputQueueLimit_) +
                        " messages), new messages are dropped");
}

void MessageProcessor::noteQueueHasRoom() {
  std::lock_guard<std::mutex> guard(dropEpisodeMutex_);
  if (!dropEpisode_) return;
  writeLog(WARNING, "MessageProcessor::processMessage(): output queue has room again, " +
                        std::to_string(droppedInEpisode_) + " messages dropped while it was full");
  dropEpisode_ = false;
  droppedInEpisode_ = 0;
}

void MessageProcessor::setAircraftCache(std::shared_ptr<AircraftCache> cache) {
  aircraftCache_ = std::move(cache);
  if (aircraftCache_) aircraftCache_->setLabelDictionary(labelDict_);
}

void MessageProcessor::requestAircraftInfo(const Message& message) {
  // Queues a lookup of the registration unless it is known already.
  if (aircraftInfo_) aircraftInfo_->requestInfo(message);
}

void MessageProcessor::broadcastToFeeds(const Message& message) {
  // Every started output feed formats its record now and sends it from the
  // I/O thread.
  if (FeedManager* feeds = feeds_.load()) feeds->broadcast(message);
}

void MessageProcessor::updateAircraftCache(const std::shared_ptr<const Message>& message) {
  if (aircraftCache_) aircraftCache_->update(message);
}

void MessageProcessor::writeCsvLog(const Message& message) {
  if (!csvLog_) return;
  if (csvLog_->enabled() && csvLog_->output()->started()) csvLog_->output()->send(message);
}

void MessageProcessor::writeTextLog(const std::string& text) {
  // The dated file built from logPath_, a new one for each UTC date.
  textLog_.write(text);
}

void MessageProcessor::outputMessage(const std::shared_ptr<const Message>& message) {
  updateAircraftCache(message);
  writeCsvLog(*message);

  {
    std::lock_guard<std::mutex> guard(lock_);
    if (recent_.size() >= kRecentLimit) recent_.pop_front();
    recent_.push_back(message);
  }

  std::lock_guard<std::mutex> guard(outputMutex_);
  if (!logEnabled_ && !consoleEnabled_) return;
  std::string text =
      formatConsoleText(*message, primaryAircraftDict_, secondaryAircraftDict_, labelDict_, airlinesDict_);
  if (logEnabled_) writeTextLog(text);
  if (consoleEnabled_) console_.write(std::move(text));
}

std::vector<MessageProcessor::RecentEntry> MessageProcessor::getRecentMessages(uint32_t sinceTimestamp,
                                                                                uint32_t sinceId) const {
  std::vector<RecentEntry> selected;
  std::lock_guard<std::mutex> guard(lock_);
  unsigned index = 0;
  for (auto it = recent_.rbegin(); it != recent_.rend(); ++it, ++index) {
    const uint32_t timestamp = static_cast<uint32_t>((*it)->timestamp);
    const uint32_t id = static_cast<uint32_t>((*it)->id);
    if (timestamp > sinceTimestamp || (timestamp == sinceTimestamp && id > sinceId)) {
      selected.push_back({index, *it});
    }
  }
  return selected;
}

std::vector<std::shared_ptr<const Message>> MessageProcessor::recentMessages() const {
  std::lock_guard<std::mutex> guard(lock_);
  return {recent_.begin(), recent_.end()};
}
