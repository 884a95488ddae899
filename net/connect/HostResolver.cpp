#include "HostResolver.h"

#include <boost/asio/error.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>

#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

namespace asio = boost::asio;

// Shared by the I/O thread and the lookup thread. The handler (which may keep
// its owner alive, and with it sockets of the io_context) stays with the I/O
// thread: it is taken out on cancel or on the answer, so a lookup thread that
// outlives the io_context holds nothing of it.
struct HostResolver::Question {
  std::mutex mutex;
  Handler handler;  // empty once answered or cancelled
  // Keeps run() going while the lookup is out, as any pending operation does.
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;

  Handler take() {
    std::lock_guard<std::mutex> lock(mutex);
    work.reset();
    return std::move(handler);
  }
};

HostResolver::HostResolver(asio::io_context& io, Lookup lookup)
    : io_(io), lookup_(std::move(lookup)), deadline_(io) {}

HostResolver::~HostResolver() { cancel(); }

void HostResolver::resolve(const std::string& host, std::chrono::milliseconds limit, Handler handler) {
  cancel();
  auto question = std::make_shared<Question>();
  question->handler = std::move(handler);
  question->work.emplace(io_.get_executor());
  open_ = question;

  deadline_.expires_after(limit);
  deadline_.async_wait([this, question](const boost::system::error_code& ec) {
    if (ec == asio::error::operation_aborted) return;
    answer(question, asio::error::timed_out, {});
  });

  auto ask = [question, host, lookup = lookup_, executor = io_.get_executor(), this] {
    boost::system::error_code error;
    Addresses addresses;
    try {
      addresses = lookup(host, error);
    } catch (const std::exception&) {
      error = asio::error::no_recovery;
    }
    if (!error && addresses.empty()) error = asio::error::host_not_found;
    std::lock_guard<std::mutex> lock(question->mutex);
    // Cancelled: the io_context may be gone already; touch nothing of it.
    if (!question->handler) return;
    asio::post(executor, [this, question, error, addresses = std::move(addresses)] {
      answer(question, error, addresses);
    });
  };
  try {
    std::thread(std::move(ask)).detach();
  } catch (const std::system_error&) {
    // No thread to be had: the question fails like a lookup would.
    asio::post(io_, [this, question] {
      answer(question, boost::system::errc::make_error_code(boost::system::errc::resource_unavailable_try_again), {});
    });
  }
}

void HostResolver::answer(const std::shared_ptr<Question>& question, const boost::system::error_code& error,
                          const Addresses& addresses) {
  // A question that is no longer open was cancelled, and `this` may be gone
  // with it only if the handler was taken: check the question before the
  // resolver.
  Handler handler = question->take();
  if (!handler) return;
  open_.reset();
  deadline_.cancel();
  handler(error, addresses);
}

void HostResolver::cancel() {
  if (!open_) return;
  deadline_.cancel();
  open_->take();
  open_.reset();
}

HostResolver::Addresses HostResolver::systemLookup(const std::string& host, boost::system::error_code& error) {
  using asio::ip::tcp;
  // A synchronous lookup on a context of its own: getaddrinfo on this thread.
  asio::io_context local;
  tcp::resolver resolver(local);
  const auto results = resolver.resolve(host, "0", tcp::resolver::numeric_service, error);
  Addresses addresses;
  if (error) return addresses;
  for (const auto& entry : results) addresses.push_back(entry.endpoint().address());
  return addresses;
}
