#pragma once
// The JSON object of each recent message, written once and kept, so that the
// page's getMessages polls copy stored text instead of building and writing
// a document per message on every request.
//
// The text is jsonText of the message's object (toJson). Besides the message
// itself, which is shared and never changes, that object depends on the
// aircraft information record of its address, which the enrichment worker
// may add, replace or drop at any time; an entry is therefore used only while
// the record it was built with is still the current one, and rebuilt
// otherwise.
//
// Entries are keyed by the shared message and hold it only weakly; the cache
// keeps at most `capacity` entries, dropping those not used by the latest
// request first. Thread-safe.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "AcarsDict.h"
#include "AircraftInfo.h"
#include "Message.h"

class AircraftInfoCache;

class MessageJsonCache {
 public:
  using Text = std::shared_ptr<const std::string>;

  explicit MessageJsonCache(std::size_t capacity) : capacity_(capacity) {}

  // The object texts of `messages`, in the same order.
  std::vector<Text> objectTexts(const std::vector<std::shared_ptr<const Message>>& messages,
                                const AcarsLabelDict* labelDict, const AircraftInfoCache* infoCache);

  std::size_t size() const;

 private:
  struct Entry {
    std::weak_ptr<const Message> message;
    bool known = false;  // the information cache had a record
    AircraftInfo record;
    Text text;
    uint64_t lastUse = 0;
  };
  struct Record {
    bool known = false;
    AircraftInfo info;
  };

  void evictIfFull();  // with mutex_ held

  const std::size_t capacity_;
  mutable std::mutex mutex_;
  std::unordered_map<const Message*, Entry> entries_;
  uint64_t generation_ = 0;  // one per objectTexts call
};
