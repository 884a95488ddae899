/*
 * Keeps each message's JSON text keyed by the message's address, reusing it only for the same
 * message object and an identical aircraft record. objectTexts reads each address's record once
 * per call and bumps the generation that marks entries as used. It writes new text only when the
 * entry is missing or stale.
 */
#include "MessageJsonCache.h"

#include <nlohmann/json.hpp>

#include <tuple>

#include "AircraftInfoCache.h"
#include "MessageJson.h"

namespace {

// Every field takes part: a record that changed in any of them gives other
// JSON. The size check catches a field added to AircraftInfo but not here.
static_assert(sizeof(AircraftInfo) == 16 * sizeof(std::optional<std::string>),
              "sameRecord must compare every field of AircraftInfo");
// std::tie holds references, so tuple comparison checks all 16 fields in order.
auto fields(const AircraftInfo& r) {
  return std::tie(r.modes, r.country, r.vendor, r.stype, r.ftype, r.cn, r.ybuilt, r.carrier_descr, r.carrier_iata,
                  r.carrier_icao, r.flag, r.silhouette, r.operator_logo, r.flightid, r.icao_flightid, r.route);
}
bool sameRecord(const AircraftInfo& a, const AircraftInfo& b) { return fields(a) == fields(b); }

// A freed message's address can be reused; comparing control blocks tells a stale entry from a
// hit, and an expired entry never matches a live message.
bool sameOwner(const std::weak_ptr<const Message>& a, const std::shared_ptr<const Message>& b) {
  return !a.owner_before(b) && !b.owner_before(a);
}

}  // namespace

std::vector<MessageJsonCache::Text> MessageJsonCache::objectTexts(
    const std::vector<std::shared_ptr<const Message>>& messages, const AcarsLabelDict* labelDict,
    const AircraftInfoCache* infoCache) {
  std::vector<Text> texts;
  texts.reserve(messages.size());
  // Most recent messages share a few aircraft: each record is read once.
  std::unordered_map<std::string, Record> records;
  std::lock_guard<std::mutex> guard(mutex_);
  ++generation_;
  for (const auto& message : messages) {
    auto [record, fresh] = records.try_emplace(message->addr);
    // The record is read even when an entry exists, so a record changed by the enrichment worker
    // makes the stored text stale.
    if (fresh && infoCache != nullptr) record->second.known = infoCache->getInfo(message->addr, record->second.info);
    const Record& current = record->second;

    auto found = entries_.find(message.get());
    if (found != entries_.end() && sameOwner(found->second.message, message) &&
        found->second.known == current.known && sameRecord(found->second.record, current.info)) {
      found->second.lastUse = generation_;
      texts.push_back(found->second.text);
      continue;
    }
    JsonValue object = JsonValue::object();
    toJson(*message, object, labelDict, infoCache);
    Entry entry{message, current.known, current.info, std::make_shared<const std::string>(jsonText(object)),
                generation_};
    texts.push_back(entry.text);
    if (found != entries_.end()) {
      found->second = std::move(entry);
    } else {
      // Eviction runs only before adding a new key; replacing in place keeps the size.
      evictIfFull();
      entries_.emplace(message.get(), std::move(entry));
    }
  }
  return texts;
}

void MessageJsonCache::evictIfFull() {
  if (entries_.size() < capacity_) return;
  // Gone messages first, then everything the latest request did not use.
  std::erase_if(entries_, [](const auto& item) { return item.second.message.expired(); });
  if (entries_.size() < capacity_) return;
  // Entries used in this call survive, so one request for more messages than capacity grows the
  // map past it.
  std::erase_if(entries_, [this](const auto& item) { return item.second.lastUse != generation_; });
}

std::size_t MessageJsonCache::size() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return entries_.size();
}
