/*
 * Adapts the shared UdpSender to Marlowen with fixed log prefixes and with settings taken from
 * UdpConnect's constants: a 15 s resolve limit, retry after 15 one-second units, a 1 MiB queue,
 * and the destination kept after a send error. send copies the text and posts it to the I/O
 * context; the lambda's copy of the sender keeps it alive past the UdpConnect. Once stop has set
 * stopped_, send and resolve do nothing.
 */
#include "UdpConnect.h"

#include <boost/asio/post.hpp>

namespace {

UdpSenderTexts marlowenUdpTexts() {
  UdpSenderTexts texts;
  texts.resolveTimeoutPrefix = "Resolve host ";
  texts.resolveFailedPrefix = "Can't resolve host ";
  texts.retryPrefix = "Try resolve in ";
  texts.retryTimerPrefix = "UDP Connect reconnect timer error ";
  texts.openFailedPrefix = "UdpConnect::UdpConnect(): socket open error ";
  texts.sendFailedPrefix = "UDP send error ";
  return texts;
}

UdpSenderSettings marlowenUdpSettings() {
  UdpSenderSettings settings;
  settings.resolveTimeout = UdpConnect::kResolveTimeout;
  settings.retryUnit = std::chrono::seconds(1);
  settings.retrySeconds = static_cast<uint32_t>(UdpConnect::kReconnectDelay.count());
  settings.queueLimitBytes = UdpConnect::kQueueLimit;
  settings.keepDestinationOnSendError = true;
  return settings;
}

}  // namespace

UdpConnect::UdpConnect(boost::asio::io_context& io, std::string host, uint16_t port)
    : io_(io), sender_(std::make_shared<UdpSender>(io, std::move(host), port, marlowenUdpTexts(), marlowenUdpSettings())) {}

UdpConnect::~UdpConnect() = default;

void UdpConnect::resolve() {
  if (!stopped_) sender_->start();
}

void UdpConnect::send(const std::string& text) {
  if (stopped_) return;
  auto data = std::make_shared<const std::string>(text);
  boost::asio::post(io_, [sender = sender_, data] { sender->send(*data); });
}

void UdpConnect::stop() {
  stopped_ = true;
  sender_->stop();
}
