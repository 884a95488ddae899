/*
 * Streams samples from an rtl_tcp server on a single io_context, run only by the constructor or
 * the thread inside runStream. runStream alternates between two phases. One is stream, which loops
 * async reads into the sink until the socket fails. The other is reconnection: a pause of
 * delay_(failures), a connect with the header read, then a resend of every stored setting.
 * connected_ picks the phase, and cancelled_, set by stopStream, ends the loop while the close
 * that stopStream posts to io_ aborts the running read or wait.
 */
#include "RtlTcpSampleSource.h"

#include "Log.h"
#include "SdrException.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <array>

namespace asio = boost::asio;
using boost::system::error_code;
using tcp = asio::ip::tcp;

namespace {

std::string seconds(std::chrono::milliseconds delay) {
  const auto ms = delay.count();
  // For example, 2000 ms prints as "2 s" and 1500 ms as "1500 ms".
  return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

}  // namespace

RtlTcpSampleSource::RtlTcpSampleSource(const std::string& address, Delay delay)
    : address_(address), delay_(std::move(delay)), socket_(io_), timer_(io_) {
  const auto parsed = parseHostPort(address);
  if (!parsed) throw SdrException("--rtltcp " + address + ": expected host:port", -1);
  hostPort_ = *parsed;
  const error_code ec = connect();
  // A failure leaves connected_ false, so runStream begins with a pause and a new attempt instead
  // of streaming.
  if (ec) writeLog(WARNING, name() + ": cannot connect: " + ec.message() + "; retrying once the receiver starts");
}

RtlTcpSampleSource::~RtlTcpSampleSource() {
  error_code ignored;
  socket_.close(ignored);
}

std::chrono::milliseconds RtlTcpSampleSource::defaultDelay(int failures) {
  if (failures >= 6) return std::chrono::seconds(30);
  // A failures value of 3 gives 1 << 2 = 4 s. A value of 0 or less is treated like 1 and gives 1
  // s.
  return std::chrono::seconds(1 << (failures > 0 ? failures - 1 : 0));
}

error_code RtlTcpSampleSource::connect() {
  connected_ = false;
  error_code ignored;
  socket_.close(ignored);
  error_code result;
  const auto endpoints = tcp::resolver(io_).resolve(hostPort_.host, hostPort_.port, result);
  if (result) return result;
  std::array<uint8_t, kRtlTcpHeaderBytes> header{};
  bool done = false;
  asio::async_connect(socket_, endpoints, [&](const error_code& ec, const tcp::endpoint&) {
    if (ec) {
      result = ec;
      done = true;
      return;
    }
    asio::async_read(socket_, asio::buffer(header), [&](const error_code& readError, std::size_t) {
      result = readError;
      done = true;
    });
  });
  io_.restart();
  // run_for bounds the connect and the header read together by kConnectTimeout.
  io_.run_for(kConnectTimeout);
  if (!done) {
    // Out of time: closing ends the pending operation; its handler still runs.
    socket_.close(ignored);
    io_.restart();
    // Running to completion lets the aborted handler finish before header, result and done, which
    // it holds by reference, go out of scope.
    io_.run();
    result = asio::error::timed_out;
  }
  // A stop during the attempt reports an abort even if the connect succeeded, so runStream logs
  // nothing and leaves its loop.
  if (cancelled_) result = asio::error::operation_aborted;
  if (result) {
    socket_.close(ignored);
    return result;
  }
  const auto parsed = parseRtlTcpHeader(header.data(), header.size());
  if (!parsed) {
    socket_.close(ignored);
    return asio::error::make_error_code(asio::error::invalid_argument);
  }
  header_ = *parsed;
  connected_ = true;
  writeLog(INFO, name() + ": connected, tuner type " + std::to_string(header_.tunerType) + ", " +
                     std::to_string(header_.gainCount) + " gains");
  return {};
}

error_code RtlTcpSampleSource::send(Setting setting, int32_t value) {
  const auto command = rtlTcpCommand(static_cast<uint8_t>(setting), static_cast<uint32_t>(value));
  error_code ec;
  asio::write(socket_, asio::buffer(command), ec);
  return ec;
}

error_code RtlTcpSampleSource::sendSettings() {
  for (const auto& [setting, value] : settings()) {
    if (const error_code ec = send(setting, value)) return ec;
  }
  return {};
}

void RtlTcpSampleSource::apply(Setting setting, int32_t value) {
  // Without a connection the setting is kept and sent once it is there.
  if (!connected_) return;
  if (const error_code ec = send(setting, value)) {
    writeLog(WARNING, name() + ": sending a setting failed: " + ec.message());
    connected_ = false;
  }
}

error_code RtlTcpSampleSource::stream(std::vector<unsigned char>& buffer, SampleSink& sink) {
  error_code result;
  // Each completion starts the next read from inside its handler, so io_.run returns only once a
  // read fails or the close posted by stopStream aborts it.
  std::function<void()> readNext = [&] {
    asio::async_read(socket_, asio::buffer(buffer), [&](const error_code& ec, std::size_t got) {
      // A short read before an error still holds whole samples.
      got &= ~std::size_t{1};
      if (got > 0 && !cancelled_) sink.onSamples(SampleBuffer{SampleFormat::kCu8, buffer.data(), got});
      if (ec) {
        result = ec;
        return;
      }
      readNext();
    });
  };
  readNext();
  io_.restart();
  io_.run();
  return result;
}

void RtlTcpSampleSource::pause(std::chrono::milliseconds delay) {
  timer_.expires_after(delay);
  timer_.async_wait([](const error_code&) {});
  io_.restart();
  io_.run();
}

int RtlTcpSampleSource::runStream(SampleSink& sink, std::size_t bufferBytes) {
  std::vector<unsigned char> buffer(bufferBytes);
  int failures = 0;
  while (!cancelled_) {
    if (connected_) {
      const error_code ec = stream(buffer, sink);
      // stream returns only on an error or a cancellation, so the connection is treated as gone
      // either way.
      connected_ = false;
      if (cancelled_) break;
      writeLog(WARNING, name() + ": connection lost: " + ec.message());
    }
    const auto delay = delay_(++failures);
    writeLog(NOTICE, name() + ": reconnect in " + seconds(delay));
    pause(delay);
    if (cancelled_) break;
    error_code ec = connect();
    // Every stored setting is sent again on each new connection, and a send failure here counts as
    // a failed attempt.
    if (!ec) ec = sendSettings();
    if (ec) {
      connected_ = false;
      if (!cancelled_) writeLog(WARNING, name() + ": cannot connect: " + ec.message());
      continue;
    }
    // A successful attempt resets the count, so the next loss waits 1 s again under defaultDelay.
    failures = 0;
  }
  error_code ignored;
  socket_.close(ignored);
  return 0;
}

void RtlTcpSampleSource::stopStream() {
  cancelled_ = true;
  // The socket and the timer belong to the read thread: the close runs there.
  asio::post(io_, [this] {
    error_code ignored;
    socket_.close(ignored);
    timer_.cancel();
  });
}
