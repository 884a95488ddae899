#include "CommandGetMessages.h"

#include <string>
#include <vector>

#include "HttpResponse.h"
#include "MessageProcessor.h"
#include "RequestData.h"

namespace {

// Room for the recent list several times over: messages leaving the list are
// dropped from the cache once it is full.
constexpr std::size_t kCachedMessages = 4 * MessageProcessor::kRecentLimit;
constexpr std::size_t kKeptScratchBytes = 1 << 20;

}  // namespace

CommandGetMessages::CommandGetMessages(const MessageProcessor& processor)
    : processor_(processor), texts_(kCachedMessages) {}

void CommandGetMessages::execute(const std::shared_ptr<HttpRequest>& request, const JsonValue& requestDocument,
                                 JsonValue&) {
  writeReply(requestDocument, scratch_);
  if (request) sendJsonText(*request, scratch_);
  // A reply far larger than usual does not keep its storage.
  if (scratch_.capacity() > kKeptScratchBytes) std::string().swap(scratch_);
}

std::string CommandGetMessages::replyText(const JsonValue& requestDocument) {
  std::string text;
  writeReply(requestDocument, text);
  return text;
}

void CommandGetMessages::writeReply(const JsonValue& requestDocument, std::string& text) {
  // Both or neither: a request without a readable (timestamp, id) gets
  // every recent message.
  const RequestData data(requestDocument);
  const auto requestedId = data.optionalInteger("id");
  const auto requestedTimestamp = data.optionalInteger("timestamp");
  const int32_t id = requestedId && requestedTimestamp ? *requestedId : 0;
  const int32_t timestamp = requestedId && requestedTimestamp ? *requestedTimestamp : 0;
  const auto entries = processor_.getRecentMessages(static_cast<uint32_t>(timestamp), static_cast<uint32_t>(id));
  std::vector<std::shared_ptr<const Message>> messages;
  messages.reserve(entries.size());
  for (const auto& entry : entries) messages.push_back(entry.message);
  const auto objects =
      texts_.objectTexts(messages, processor_.labelDictionary(), processor_.aircraftInfoCache().get());

  // jsonText of {"status": "OK", "messages": {"msg<i>": ...}, "message": "OK"}
  // ("messages" only when there are some).
  std::size_t size = 64;
  for (const auto& object : objects) size += object->size() + 16;
  text.clear();
  text.reserve(size);
  text += R"({"status":"OK",)";
  if (!objects.empty()) {
    text += R"("messages":{)";
    for (std::size_t i = 0; i < objects.size(); ++i) {
      text += i == 0 ? "\"msg" : ",\"msg";
      text += std::to_string(entries[i].index);
      text += "\":";
      text += *objects[i];
    }
    text += "},";
  }
  text += R"("message":"OK"})";
}
