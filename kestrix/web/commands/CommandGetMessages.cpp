#include "CommandGetMessages.h"

#include <boost/property_tree/ptree.hpp>

#include <string>
#include <vector>

#include "HttpResponse.h"
#include "MessageProcessor.h"

namespace {

// Room for the recent list several times over: messages leaving the list are
// dropped from the cache once it is full.
constexpr std::size_t kCachedMessages = 4 * MessageProcessor::kRecentLimit;
constexpr std::size_t kKeptScratchBytes = 1 << 20;

}  // namespace

CommandGetMessages::CommandGetMessages(const MessageProcessor& processor)
    : processor_(processor), texts_(kCachedMessages) {}

void CommandGetMessages::execute(const std::shared_ptr<HttpRequest>& request,
                                 const boost::property_tree::ptree& requestTree, boost::property_tree::ptree&) {
  writeReply(requestTree, scratch_);
  if (request) sendJsonText(*request, scratch_);
  // A reply far larger than usual does not keep its storage.
  if (scratch_.capacity() > kKeptScratchBytes) std::string().swap(scratch_);
}

std::string CommandGetMessages::replyText(const boost::property_tree::ptree& requestTree) {
  std::string text;
  writeReply(requestTree, text);
  return text;
}

void CommandGetMessages::writeReply(const boost::property_tree::ptree& requestTree, std::string& text) {
  int32_t id = 0;
  int32_t timestamp = 0;
  try {
    id = requestTree.get<int32_t>("data.id");
    timestamp = requestTree.get<int32_t>("data.timestamp");
  } catch (const std::exception&) {
    id = 0;
    timestamp = 0;
  }
  const auto entries = processor_.getRecentMessages(static_cast<uint32_t>(timestamp), static_cast<uint32_t>(id));
  std::vector<std::shared_ptr<const Message>> messages;
  messages.reserve(entries.size());
  for (const auto& entry : entries) messages.push_back(entry.message);
  const auto objects =
      texts_.objectTexts(messages, processor_.labelDictionary(), processor_.aircraftInfoCache().get());

  // The layout of write_json for {"status", "messages": {"msg<i>": ...}, "message"}.
  std::size_t size = 64;
  for (const auto& object : objects) size += object->size() + 32;
  text.clear();
  text.reserve(size);
  text += "{\n    \"status\": \"OK\",\n";
  if (!objects.empty()) {
    text += "    \"messages\": {\n";
    for (std::size_t i = 0; i < objects.size(); ++i) {
      text += "        \"msg";
      text += std::to_string(entries[i].index);
      text += "\": ";
      text += *objects[i];
      text += i + 1 < objects.size() ? ",\n" : "\n";
    }
    text += "    },\n";
  }
  text += "    \"message\": \"OK\"\n}\n";
}
