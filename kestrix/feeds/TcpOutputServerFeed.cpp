/*
 * Wraps one TcpBroadcastServer per start. start() opens it on port_, forwards its client count to
 * the feed and begins accepting. deliver() joins a batch of records and hands the server a single
 * buffer.
 */
#include "TcpOutputServerFeed.h"

#include "Log.h"
#include "OutputTexts.h"

TcpOutputServerFeed::TcpOutputServerFeed(boost::asio::io_context& io, std::string name, FeedFormat format,
                                         uint16_t port)
    : NetworkOutputFeed(io, std::move(name), format), port_(port) {}

TcpOutputServerFeed::~TcpOutputServerFeed() {
  // Normally stopped already; then nothing is touched here (the I/O thread
  // may still be running).
  if (server_ && server_->listening()) server_->listener().close();
}

void TcpOutputServerFeed::start() {
  if (server_ && server_->listening()) return;
  auto server = std::make_shared<TcpBroadcastServer>(io_, outServerTexts(name()), timings_.acceptRetry,
                                                     sessionQueueLimit_);
  // This throws before server_ is replaced, so a failed start leaves the feed's previous server as
  // it was.
  server->open(port_);
  std::weak_ptr<TcpOutputServerFeed> weak = std::static_pointer_cast<TcpOutputServerFeed>(shared_from_this());
  server->setClientCountHandler([weak](std::size_t clients) {
    if (auto self = weak.lock()) self->setClientCount(clients);
  });
  server_ = server;
  writeLog(INFO, name() + " started");
  writeLog(INFO, name() + " listening on port " + std::to_string(server_->localPort()));
  server_->startAccepting();
}

void TcpOutputServerFeed::stop() {
  if (server_) server_->stop();
  writeLog(INFO, name() + " stopped");
}

void TcpOutputServerFeed::deliver(const std::vector<std::string>& records) {
  if (!server_ || records.empty() || server_->sessionCount() == 0) return;
  // joined_ keeps its capacity between deliveries. Records "A\r\n" and "B\r\n" go out as one write
  // of "A\r\nB\r\n".
  joined_.clear();
  for (const std::string& record : records) joined_ += record;
  server_->deliver(joined_);
}
