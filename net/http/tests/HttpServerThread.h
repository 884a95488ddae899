#pragma once
// An HttpServer on a free loopback-reachable port with its I/O service run
// by a thread of the test, as Kestrix's web server runs it. stop() (or the
// destructor) stops the server on its thread and joins: the thread's run()
// must return by itself.

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <future>
#include <memory>
#include <thread>
#include <utility>

#include "HttpServer.h"

class HttpServerThread {
 public:
  explicit HttpServerThread(HttpServer::Callback callback, HttpServer::FileRoute files = {},
                            HttpServer::Settings settings = {})
      : server_(HttpServer::create(io_, std::move(callback), std::move(files), std::move(settings))) {
    server_->listen(0);
    thread_ = std::thread([this] { io_.run(); });
  }
  ~HttpServerThread() { stop(); }
  HttpServerThread(const HttpServerThread&) = delete;
  HttpServerThread& operator=(const HttpServerThread&) = delete;

  uint16_t port() const { return server_->port(); }
  HttpServer& server() { return *server_; }

  // Runs `task` on the I/O thread and waits for it.
  template <typename Task>
  void runOnIoThread(Task task) {
    std::promise<void> done;
    boost::asio::post(io_, [&] {
      task();
      done.set_value();
    });
    done.get_future().wait();
  }

  void stop() {
    if (!thread_.joinable()) return;
    boost::asio::post(io_, [server = server_] { server->stop(); });
    thread_.join();
  }

 private:
  boost::asio::io_context io_;
  std::shared_ptr<HttpServer> server_;
  std::thread thread_;
};
