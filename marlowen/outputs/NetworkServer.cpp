/*
 * Wraps a TcpBroadcastServer that carries Marlowen's log texts and accept retry delay. create
 * builds the object inside a shared_ptr, opens the port, reads back the port actually bound, logs
 * it and starts accepting. broadcast copies the text once into a shared string and posts delivery
 * to the I/O context, so other threads never touch the sessions. stop is guarded by a flag, so the
 * destructor after an explicit stop shuts the transport only once.
 */
#include "NetworkServer.h"

#include <boost/asio/post.hpp>

#include "Log.h"

namespace {

TcpServerTexts marlowenServerTexts() {
  TcpServerTexts texts;
  texts.acceptErrorPrefix = "NetworkServer::accept(): ";
  texts.sessionName = [](const std::string& peer) { return peer; };
  texts.sessionTexts = [](const std::string& peer) {
    TcpSessionTexts session;
    session.ended = "Disconnected " + peer;  // shutdown closes sessions without a line
    session.keepAlive = KeepAliveReport::StandardError;
    session.readAndDiscard = true;
    return session;
  };
  texts.accepted = [](const std::string& peer) { return "Connected " + peer; };
  return texts;
}

}  // namespace

std::shared_ptr<NetworkServer> NetworkServer::create(boost::asio::io_context& io, uint16_t port,
                                                     std::size_t queueLimitBytes) {
  auto server = std::make_shared<NetworkServer>(CreateKey{}, io, queueLimitBytes);
  server->server_->open(port);
  // With port 0 the kernel picks a free port; reading localPort gives the real number that is
  // logged and that tests connect to.
  server->port_ = server->server_->localPort();
  writeLog(INFO, "NetworkServer listening on port " + std::to_string(server->port_));
  server->server_->startAccepting();
  return server;
}

NetworkServer::NetworkServer(CreateKey, boost::asio::io_context& io, std::size_t queueLimitBytes)
    : io_(io), server_(std::make_shared<TcpBroadcastServer>(io, marlowenServerTexts(), kAcceptRetryDelay,
                                                            queueLimitBytes)) {}

NetworkServer::~NetworkServer() { stop(); }

void NetworkServer::broadcast(const std::string& text) {
  auto data = std::make_shared<const std::string>(text);
  // The lambda holds its own copy of server_, so the transport outlives a NetworkServer destroyed
  // before the handler runs.
  boost::asio::post(io_, [server = server_, data] { server->deliver(*data); });
}

void NetworkServer::stop() {
  if (stopped_) return;
  stopped_ = true;
  server_->stop();
}
