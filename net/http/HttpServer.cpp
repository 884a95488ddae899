/*
 * Runs an HTTP server on one Asio I/O thread. create builds the server and a task queue whose wake
 * posts runTasks to the io_context. listen opens the listener, starts accepting and starts the
 * idle check. Each accepted socket becomes a session held in sessions_ until it removes itself or
 * stop closes it; sockets beyond maxConnections get a 503 and are closed. connectionCount_ mirrors
 * sessions_.size() so other threads can read it, and two episode flags make each run of accept
 * failures or refusals log one warning.
 */
#include "HttpServer.h"

#include <boost/asio/post.hpp>

#include <utility>
#include <vector>

#include "HttpDate.h"
#include "HttpSession.h"
#include "HttpTaskQueue.h"
#include "Log.h"
#include "TcpListener.h"

namespace asio = boost::asio;
using asio::ip::tcp;

// The constructor needs a CreateKey, so servers come only from here, already owned by a
// shared_ptr.
std::shared_ptr<HttpServer> HttpServer::create(asio::io_context& io, Callback callback, FileRoute files,
                                               Settings settings) {
  // tasks_ is set after construction because weak_from_this() is still empty inside the
  // constructor.
  auto server = std::make_shared<HttpServer>(CreateKey{}, io, std::move(callback), std::move(files),
                                             std::move(settings));
  // Answers from other threads wake the I/O thread through a post; the tasks
  // run there and the sessions then send what the tasks wrote.
  server->tasks_ = std::make_shared<HttpTaskQueue>([&io, weak = server->weak_from_this()] {
    // The weak pointer makes a wake that arrives after the server is gone do nothing.
    asio::post(io, [weak] {
      if (auto self = weak.lock()) self->runTasks();
    });
  });
  // Connections reach the queue through services_; it is set before listen can create any session.
  server->services_.tasks = server->tasks_;
  return server;
}

HttpServer::HttpServer(CreateKey, asio::io_context& io, Callback callback, FileRoute files, Settings settings)
    : io_(io),
      settings_(std::move(settings)),
      listener_(std::make_shared<TcpListener>(io, settings_.name + ": accept: ", settings_.acceptPause)),
      idleTimer_(io) {
  // With 0, sessions_.size() >= 0 would refuse every connection.
  if (settings_.maxConnections == 0) settings_.maxConnections = 1;
  if (!settings_.clock) settings_.clock = unixSecondsNow;
  services_.callback = std::move(callback);
  services_.files = std::move(files);
}

HttpServer::~HttpServer() { stop(); }

void HttpServer::listen(uint16_t port) {
  // With port 0 the system picks the port, and localPort reports the chosen one.
  listener_->open(port);
  port_ = listener_->localPort();
  listener_->setAcceptErrorHandler([this](const boost::system::error_code& error) { onAcceptError(error); });
  // The weak capture drops an accept that completes after the server is destroyed.
  listener_->startAccepting([weak = weak_from_this()](tcp::socket socket, const tcp::endpoint& peer) {
    if (auto self = weak.lock()) self->onAccepted(std::move(socket), peer);
  });
  // Starts the idle check, which rearms its timer on every run.
  checkIdle();
}

bool HttpServer::acceptPaused() const { return listener_->retryArmed(); }

void HttpServer::stop() {
  // Idempotent, since the destructor calls it again.
  if (stopped_) return;
  stopped_ = true;
  listener_->close();
  idleTimer_.cancel();
  tasks_->close();
  // sessions_ is emptied before any session closes, and the local set keeps each session alive
  // while it closes.
  const std::set<std::shared_ptr<HttpSession>> sessions = std::move(sessions_);
  sessions_.clear();
  for (const auto& session : sessions) session->close();
  // Sets the count to 0 and clears limitEpisode_.
  countConnections();
}

void HttpServer::onAccepted(tcp::socket socket, const tcp::endpoint& peer) {
  // A successful accept ends the failure episode, so the next accept error is logged again.
  descriptorEpisode_ = false;
  // With maxConnections 512 and 512 open sessions, the 513th socket is refused.
  if (sessions_.size() >= settings_.maxConnections) {
    refuse(std::move(socket));
    return;
  }
  auto session = std::make_shared<HttpSession>(std::move(socket), services_, weak_from_this(), settings_.clock,
                                               peer.address().to_string(), peer.port());
  sessions_.insert(session);
  countConnections();
  session->start();
}

void HttpServer::onAcceptError(const boost::system::error_code& error) {
  if (descriptorEpisode_) return;
  descriptorEpisode_ = true;
  writeLog(WARNING, settings_.name + ": cannot accept connections (" + error.message() + "), trying again every " +
                        std::to_string(settings_.acceptPause.count()) + " ms");
}

void HttpServer::refuse(tcp::socket socket) {
  if (!limitEpisode_) {
    limitEpisode_ = true;
    writeLog(WARNING, settings_.name + ": " + std::to_string(settings_.maxConnections) +
                          " connections open, refusing new ones");
  }
  // Content-Length 17 is the body "503 Server Error" (16 bytes) plus its newline.
  static const std::string kBusy =
      "HTTP/1.1 503 Server Error\r\nContent-Length: 17\r\nContent-Type: text/plain\r\nConnection: close\r\n\r\n"
      "503 Server Error\n";
  // One try: a client that cannot take these few bytes at once loses them.
  boost::system::error_code ignored;
  // Non-blocking, so sending never stalls the I/O thread; errors are ignored because the socket is
  // closed regardless.
  socket.non_blocking(true, ignored);
  socket.send(asio::buffer(kBusy), 0, ignored);
  // The send side is shut down before close, so the client sees the answer end.
  socket.shutdown(tcp::socket::shutdown_send, ignored);
  socket.close(ignored);
}

void HttpServer::remove(const std::shared_ptr<HttpSession>& session) {
  sessions_.erase(session);
  countConnections();
}

void HttpServer::countConnections() {
  // Once below the limit, the next refusal starts a new episode and logs again.
  if (limitEpisode_ && sessions_.size() < settings_.maxConnections) limitEpisode_ = false;
  connectionCount_ = sessions_.size();
}

void HttpServer::runTasks() {
  // A post still queued after stop does nothing.
  if (stopped_) return;
  tasks_->runPending();
  // What the tasks wrote (deferred answers) goes out now.
  const std::vector<std::shared_ptr<HttpSession>> sessions(sessions_.begin(), sessions_.end());
  for (const auto& session : sessions) session->serve();
}

void HttpServer::checkIdle() {
  if (stopped_) return;
  const int64_t now = settings_.clock();
  // closeIfIdle can end sessions, so this loop also runs over a copy.
  const std::vector<std::shared_ptr<HttpSession>> sessions(sessions_.begin(), sessions_.end());
  for (const auto& session : sessions) session->closeIfIdle(now, settings_.idleSeconds);
  idleTimer_.expires_after(settings_.idleCheckInterval);
  idleTimer_.async_wait([weak = weak_from_this()](const boost::system::error_code& ec) {
    auto self = weak.lock();
    // Cancelling the timer in stop gives a non-zero ec, which ends the loop.
    if (!ec && self) self->checkIdle();
  });
}
