#pragma once
// Finds every address of a host name (IPv6 and IPv4, in the order the system
// prefers), with a time limit, for the connectors and senders. The port is not
// part of the question, so no service database entry is needed.
//
// The blocking system lookup runs on a thread of its own for each question.
// cancel() (and the time limit) drop the question at once: the I/O thread and
// the program's shutdown never wait for a name server that does not answer;
// the lookup thread finishes on its own later and reports to no one. Tests
// give their own lookup function to script the answers.
//
// I/O thread only. The owner cancels (its stop) or destroys the resolver
// before the io_context goes.

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/system/error_code.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class HostResolver {
 public:
  using Addresses = std::vector<boost::asio::ip::address>;
  // Called on the I/O thread: the addresses (never empty), or an error
  // (timed_out when the time limit passed first).
  using Handler = std::function<void(const boost::system::error_code&, const Addresses&)>;
  // Blocks until the answer is known; runs on the lookup thread.
  using Lookup = std::function<Addresses(const std::string& host, boost::system::error_code& error)>;

  explicit HostResolver(boost::asio::io_context& io, Lookup lookup = systemLookup);
  ~HostResolver();
  HostResolver(const HostResolver&) = delete;
  HostResolver& operator=(const HostResolver&) = delete;

  // Starts a question; a question still open is cancelled first.
  void resolve(const std::string& host, std::chrono::milliseconds limit, Handler handler);
  // The open question's handler is never called.
  void cancel();

  // getaddrinfo for stream sockets, IPv6 and IPv4 alike.
  static Addresses systemLookup(const std::string& host, boost::system::error_code& error);

 private:
  struct Question;
  void answer(const std::shared_ptr<Question>& question, const boost::system::error_code& error,
              const Addresses& addresses);

  boost::asio::io_context& io_;
  Lookup lookup_;
  boost::asio::steady_timer deadline_;
  std::shared_ptr<Question> open_;
};
