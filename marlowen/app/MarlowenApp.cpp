#include "MarlowenApp.h"

#include <boost/asio/post.hpp>

#include "AisChannel.h"
#include "AisSignalDecoder.h"
#include "FatalError.h"
#include "FileSampleSource.h"
#include "RtlSdrSource.h"
#include "RtlTcpSampleSource.h"
#include "Log.h"
#include "MarlowenMetrics.h"
#include "MarlowenOptions.h"
#include "AisMqttPayload.h"
#include "HttpServer.h"
#include "MetricsRoute.h"
#include "MqttClientId.h"
#include "MqttPublisher.h"
#include "NetworkServer.h"
#include "SdrDevice.h"
#include "SdrException.h"
#include "SdrVariant.h"
#include "UdpConnect.h"
#include "Version.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>

#include <atomic>
#include <chrono>
#include <csignal>
#include <iomanip>
#include <memory>
#include <optional>
#include <ostream>

namespace asio = boost::asio;

namespace {

const char* const kStartupLine = "Marlowen v.20180430";
// How often the run checks whether the sample stream ended by itself.
constexpr std::chrono::milliseconds kStreamWatchInterval{200};

void listDevices(const MarlowenEnvironment& env) {
  std::ostream& out = *env.out;
  const RtlSdrApi* api = nullptr;
  try {
    api = &env.loadApi();
  } catch (const std::exception& e) {
    *env.err << "Error: " << e.what() << "\n";
    return;
  }
  const int count = RtlSdrSource::deviceCount(*api);
  if (count <= 0) {
    out << "No Available devices.\n";
    return;
  }
  out << "Available Devices:\n";
  const SdrVariant variant = SdrVariant::ais();
  for (int i = 0; i < count; ++i) {
    std::string name;
    try {
      name = RtlSdrSource::deviceName(*api, variant, i);
    } catch (const SdrException& e) {
      // One unreadable device must not hide the others.
      name = std::string("Error: ") + e.what();
    }
    out << std::setw(2) << i << ": " << name << "\n";
  }
}

// Re-checks every interval whether the device's read ended by itself (an
// unplugged dongle, the end of a replayed recording); then the run stops.
void watchStream(asio::steady_timer& timer, SdrDevice& device, asio::io_context& io) {
  timer.expires_after(kStreamWatchInterval);
  timer.async_wait([&timer, &device, &io](const boost::system::error_code& ec) {
    if (ec) return;
    if (device.streamDrained()) {
      // The last sentences were handed to the outputs just before: their
      // sends, already queued, go out before the run stops.
      asio::post(io, [&io] { io.stop(); });
      return;
    }
    watchStream(timer, device, io);
  });
}

void reportDevice(SdrDevice& device, std::ostream& err) {
  // Everything is read first, so a failing read leaves no half-printed line.
  const std::vector<int>& gains = device.getTunerGains();
  const uint32_t centre = device.getCenterFreq();
  err << "Supported Gains (dB): ";
  for (int tenths : gains) err << " " << std::fixed << std::setprecision(1) << tenths / 10.0;
  err << "\n";
  err << "Freq: " << std::fixed << std::setprecision(3) << centre / 1e6 << " MHz\n";
  err << "Freq Correction: " << device.getFreqCorrection() << " ppm\n";
}

using MqttPublishers = std::vector<std::shared_ptr<MqttPublisher>>;

std::unique_ptr<AisChannel> makeChannel(char letter, uint32_t hz, const MarlowenOptions& options,
                                        const std::shared_ptr<NetworkServer>& server,
                                        const std::shared_ptr<UdpConnect>& udp, const MqttPublishers& brokers) {
  auto decoder = std::make_unique<AisSignalDecoder>(letter, options.verbose);
  // The TCP clients get each sentence before the UDP destination, then the brokers.
  if (server) decoder->addLineOutput([server](const std::string& line) { server->broadcast(line); });
  if (udp) decoder->addLineOutput([udp](const std::string& line) { udp->send(line); });
  if (!brokers.empty()) {
    decoder->addSentenceOutput([brokers, letter](const AisSentence& sentence) {
      const std::string payload = aisMqttPayload(letter, sentence.line, sentence.levelDb);
      for (const auto& broker : brokers) broker->publish(payload);
    });
  }
  decoder->setConsole(!options.noConsole);
  return std::make_unique<AisChannel>(hz, std::move(decoder), options.demodulator);
}

// Cancels the read when it is still running and releases the device, joining
// its read and channel threads: after this no thread can reach the outputs.
void stopDevice(std::unique_ptr<SdrDevice>& device, bool started, std::ostream& err) {
  if (!device) return;
  if (started && !device->readEnded()) {
    try {
      device->cancel();
    } catch (const std::exception& e) {
      if (!device->readEnded()) err << "Error: " << e.what() << "\n";
    }
  }
  device.reset();
}

// --metrics-port: /metrics of the program's registry on the shared HTTP
// server, run by the I/O thread (where the outputs keep the state the scrape
// reads); every other path is 404. A few connections are plenty for scrapers.
std::shared_ptr<HttpServer> startMetricsServer(asio::io_context& io, uint16_t port) {
  HttpServer::Settings settings;
  settings.name = "MetricsServer";
  settings.maxConnections = 16;
  auto server = HttpServer::create(
      io, [](const std::shared_ptr<HttpRequest>& request) { return answerMetrics(*request, metricsRegistry()); }, {},
      std::move(settings));
  server->listen(port);
  writeLog(INFO, "MetricsServer listening on port " + std::to_string(server->port()));
  return server;
}

// Every output is ready before the first sample flows, so the first
// sentence goes wherever the later ones go: the UDP destination's address is
// known (or its resolution has failed and is retried), and every TCP client
// already waiting in the listen queue has been accepted.
void prepareOutputs(asio::io_context& io, const std::shared_ptr<UdpConnect>& udp) {
  if (udp) {
    while (!udp->resolved() && !udp->reconnectPending() && io.run_one() > 0) {
    }
  }
  io.poll();
}

// Returns the exit status: 1 when the device could not be opened, set up or
// run, or a worker thread failed; otherwise 0.
int runReceiver(const MarlowenOptions& options, const MarlowenEnvironment& env) {
  std::ostream& err = *env.err;
  asio::io_context io;
  const int deviceIndex = static_cast<int>(options.deviceIndex.value_or(0));
  // A worker thread that fails (logged by its guard) stops the run like a
  // signal does, and the program then exits with status 1.
  std::atomic<bool> workerFailed{false};
  ScopedFatalErrorHandler onWorkerFailure([&io, &workerFailed] {
    workerFailed = true;
    io.stop();
  });

  std::shared_ptr<NetworkServer> server;
  if (options.net) {
    try {
      if (*options.net > 65535) throw std::out_of_range("port");
      server = NetworkServer::create(io, static_cast<uint16_t>(*options.net));
    } catch (const std::exception&) {
      err << "Error enableNetworkServer() on port " << *options.net << "\n";
      return 0;
    }
  }

  std::shared_ptr<UdpConnect> udp;
  if (options.udp) {
    UdpAddress address;
    switch (parseUdpAddress(*options.udp, address)) {
      case UdpAddressError::kInvalidAddress:
        err << "Invalid address in --udp option " << *options.udp << "\n";
        if (server) server->stop();
        return 0;
      case UdpAddressError::kInvalidPort:
        err << "Invalid port in --udp option " << *options.udp << "\n";
        if (server) server->stop();
        return 0;
      case UdpAddressError::kNone:
        break;
    }
    udp = std::make_shared<UdpConnect>(io, address.host, address.port);
    udp->resolve();
  }

  // MQTT brokers: a URL that does not parse ends the run, like a bad --udp.
  MqttPublishers brokers;
  for (std::size_t i = 0; i < options.mqtt.size(); ++i) {
    std::string error;
    const auto url = parseMqttUrl(options.mqtt[i], error);
    try {
      if (!url) throw std::invalid_argument(error);
      MqttSettings settings;
      settings.clientId = mqttClientId("marlowen", hostName(), i);
      settings.metricsPrefix = "marlowen";
      brokers.push_back(std::make_shared<MqttPublisher>(*url, settings));
    } catch (const std::exception& e) {
      err << "Invalid URL in --mqtt option " << options.mqtt[i] << ": " << e.what() << "\n";
      if (server) server->stop();
      if (udp) udp->stop();
      return 0;
    }
  }

  // The scrape runs on the I/O thread, where the outputs keep their state.
  MarlowenMetrics metrics(server, udp);
  std::shared_ptr<HttpServer> metricsServer;
  if (options.metricsPort) {
    try {
      if (*options.metricsPort > 65535) throw std::out_of_range("port");
      metricsServer = startMetricsServer(io, static_cast<uint16_t>(*options.metricsPort));
    } catch (const std::exception&) {
      err << "Error enableMetricsServer() on port " << *options.metricsPort << "\n";
      if (server) server->stop();
      if (udp) udp->stop();
      return 0;
    }
  }
  for (const auto& broker : brokers) broker->start();

  std::unique_ptr<SdrDevice> device;
  bool started = false;
  bool failed = false;
  std::optional<asio::signal_set> signals;
  asio::steady_timer streamWatch(io);
  try {
    if (options.inputFile) {
      device = std::make_unique<SdrDevice>(
          SdrVariant::ais(), std::make_unique<FileSampleSource>(*options.inputFile, options.realtime));
    } else if (options.rtltcp) {
      device = std::make_unique<SdrDevice>(SdrVariant::ais(), std::make_unique<RtlTcpSampleSource>(*options.rtltcp));
    } else {
      device = std::make_unique<SdrDevice>(SdrVariant::ais(),
                                           std::make_unique<RtlSdrSource>(env.loadApi(), SdrVariant::ais(), deviceIndex));
    }
    metrics.attach(*device);
    device->addChannel(makeChannel(kChannelALetter, kChannelAHz, options, server, udp, brokers));
    device->addChannel(makeChannel(kChannelBLetter, kChannelBHz, options, server, udp, brokers));
    device->setSampleRate();
    device->setCenterFreq(device->centerFreqHz());
    if (options.freqCorrection) device->setFreqCorrection(*options.freqCorrection);
    reportDevice(*device, err);
    if (options.gain) {
      device->setTunerGainMode();
      device->setTunerGain(gainTenths(*options.gain));
      err << "Gain: " << std::fixed << std::setprecision(1) << *options.gain << " dB\n";
    } else {
      err << "Gain: Auto\n";
    }
    // The signal wait (pending work) keeps the I/O service from running out
    // of work while the outputs are prepared.
    signals.emplace(io, SIGINT, SIGTERM);
    signals->async_wait([&io](const boost::system::error_code& ec, int) {
      if (!ec) io.stop();
    });
    prepareOutputs(io, udp);
    device->start();
    started = true;
    watchStream(streamWatch, *device, io);
    if (env.onRunning) env.onRunning(io);
    io.run();
  } catch (const std::exception& e) {
    err << "Error: " << e.what() << "\n";
    failed = true;
  }
  // The decoders hand sentences to the outputs from the channel threads, so
  // the device goes first, whatever ended the run.
  stopDevice(device, started, err);
  if (options.inputFile) {
    // The sentences of the end of a recording are queued on the I/O service:
    // they are sent before the outputs close.
    io.restart();
    io.poll();
  }
  if (metricsServer) metricsServer->stop();
  metricsServer.reset();
  if (server) server->stop();
  server.reset();
  if (udp) udp->stop();
  udp.reset();
  for (const auto& broker : brokers) broker->stop();
  return failed || workerFailed ? 1 : 0;
}

}  // namespace

int marlowenMain(const std::vector<std::string>& args, const MarlowenEnvironment& env) {
  initLog();
  writeLog(INFO, kStartupLine);
  // The log's own thread writes it: it must be out before anything printed here.
  flushLog();

  MarlowenOptions options;
  std::string error;
  if (!parseMarlowenOptions(args, options, error)) {
    *env.err << "Error: " << error << "\n";
    return 1;
  }
  if (options.help || options.noArguments) {
    *env.out << marlowenOptionsDescription() << "\n";
    return 0;
  }
  if (options.version) {
    *env.out << versionLine("Marlowen") << "\n";
    return 0;
  }
  if (options.deviceList) {
    listDevices(env);
    return 0;
  }
  return runReceiver(options, env);
}
