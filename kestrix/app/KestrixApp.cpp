#include "KestrixApp.h"

#include "AcarsDict.h"
#include "AcarsDemodulatorChoice.h"
#include "AircraftCache.h"
#include "AircraftMessagesCommand.h"
#include "AircraftsCommand.h"
#include "AircraftInfoCache.h"
#include "BasestationDB.h"
#include "CommandGetConfig.h"
#include "CommandGetFreq.h"
#include "CommandGetMessages.h"
#include "CommandScrapeInfo.h"
#include "EmbeddedFileTable.h"
#include "DeviceSelection.h"
#include "FatalError.h"
#include "FeedManager.h"
#include "MqttClientId.h"
#include "MqttOutputFeed.h"
#include "FeedSpec.h"
#include "FileDumper.h"
#include "FileSampleSource.h"
#include "RtlSdrSource.h"
#include "RtlTcpSampleSource.h"
#include "FlightroutesDB.h"
#include "ImageLookup.h"
#include "KestrixMetrics.h"
#include "KestrixOptions.h"
#include "Log.h"
#include "MessageProcessor.h"
#include "MetricsRegistry.h"
#include "OptionErrors.h"
#include "ReceiverStarter.h"
#include "AcarsSdrVariant.h"
#include "SdrDevice.h"
#include "UdpOutputClientFeed.h"
#include "Version.h"
#include "WebServer.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>

#include <atomic>
#include <chrono>
#include <csignal>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

namespace po = boost::program_options;

namespace kestrix {
namespace {

// Device selection: which device to open, if any.
struct Selection {
  bool useReceiver = false;
  int deviceIndex = 0;
  bool stopNow = false;  // nothing to do: no usable device and no feeds
};

Selection selectDevice(const KestrixOptions& options, const RtlSdrApi& api, bool feedsConfigured,
                       bool haveFrequencies, std::ostream& out) {
  Selection s;
  bool userChose = false;
  if (options.deviceIndex) {
    s.deviceIndex = static_cast<int>(*options.deviceIndex);
    userChose = true;
  } else if (options.deviceSerial) {
    const std::string& wanted = *options.deviceSerial;
    const int count = RtlSdrSource::deviceCount(api);
    const int found = findDeviceBySerial(
        count,
        [&](int index) -> std::optional<std::string> {
          try {
            return RtlSdrSource::usbStrings(api, acarsSdrVariant(), index).serial;
          } catch (const SdrException&) {
            return std::nullopt;
          }
        },
        wanted);
    if (found < 0) {
      out << "Device with serial " << wanted << " not found" << std::endl;
      s.stopNow = !feedsConfigured;
      return s;
    }
    s.deviceIndex = found;
    s.useReceiver = true;
    userChose = true;
  }

  const int count = RtlSdrSource::deviceCount(api);
  // Without a channel there is nothing to receive: a chosen device stays closed.
  if (userChose && s.deviceIndex < count && haveFrequencies) {
    out << "Using device: " << deviceLine(api, s.deviceIndex) << std::endl;
    s.useReceiver = true;
  } else if (!s.useReceiver && !userChose && count > 0 && haveFrequencies) {
    out << "Using device: " << deviceLine(api, 0) << std::endl;
    s.useReceiver = true;
  } else if (!feedsConfigured) {
    out << "Device not found." << std::endl;
    s.useReceiver = false;
    s.stopNow = true;
  } else {
    s.useReceiver = false;
  }
  if (!haveFrequencies) s.useReceiver = false;
  return s;
}

// Re-checks every 200 ms whether a recording has been decoded to its end
// (every channel has processed every buffer); then the run stops.
void stopWhenDrained(boost::asio::steady_timer& timer, const ReceiverStarter& receiver,
                     boost::asio::io_context& io) {
  timer.expires_after(std::chrono::milliseconds(200));
  timer.async_wait([&timer, &receiver, &io](const boost::system::error_code& ec) {
    if (ec) return;
    if (receiver.device() != nullptr && receiver.device()->streamDrained()) {
      io.stop();
      return;
    }
    stopWhenDrained(timer, receiver, io);
  });
}

// How long the start waits for the UDP output feeds' destinations at most: a
// resolution that fails or hangs must not hold up the receiver for long.
constexpr std::chrono::seconds kOutputsReadyLimit{3};

bool udpFeedsReady(const FeedManager& feeds) {
  for (const auto& feed : feeds.outputs()) {
    const auto* udp = dynamic_cast<const UdpOutputClientFeed*>(feed.get());
    if (udp != nullptr && !udp->ready()) return false;
  }
  return true;
}

// Every output is ready before the first sample flows, so the first message
// goes wherever the later ones go: the UDP feeds' destinations are known
// (or kOutputsReadyLimit has passed), and every TCP client already waiting
// in a listen queue has been accepted.
void prepareOutputs(boost::asio::io_context& io, const FeedManager& feeds) {
  const auto deadline = std::chrono::steady_clock::now() + kOutputsReadyLimit;
  while (!udpFeedsReady(feeds) && !io.stopped() && std::chrono::steady_clock::now() < deadline) {
    io.run_one_for(std::chrono::milliseconds(100));
  }
  io.poll();
}

// Runs the I/O service until it is stopped. A handler that throws is logged and
// the service goes on, so one faulty completion cannot end the program.
void runIoService(boost::asio::io_context& io) {
  for (;;) {
    try {
      io.run();
      return;
    } catch (const std::exception& e) {
      writeLog(ERROR, std::string("main(): unhandled exception in I/O handler: ") + e.what());
    }
  }
}

// The web interface: the JSON commands, the image directories and the web
// files built into the program, on --http-port (8080). A port that cannot be
// bound is logged and the program runs on without a web interface.
std::unique_ptr<WebServer> startWebServer(const KestrixOptions& options, const MessageProcessor& processor,
                                          const std::shared_ptr<AircraftCache>& aircraftCache) {
  auto web = std::make_unique<WebServer>();
  try {
    web->setEmbeddedFiles(EmbeddedFileTable::instance());
  } catch (const std::exception& e) {
    writeLog(ERROR, std::string("Web page unavailable: ") + e.what());
  }
  web->registerCommand(std::make_shared<CommandGetMessages>(processor));
  std::vector<int32_t> frequencies;
  for (const uint32_t hz : options.frequenciesHz) frequencies.push_back(static_cast<int32_t>(hz));
  web->registerCommand(std::make_shared<CommandGetFreq>(frequencies));
  if (aircraftCache) {
    web->registerCommand(std::make_shared<AircraftMessagesCommand>(aircraftCache));
    web->registerCommand(std::make_shared<AircraftsCommand>(aircraftCache));
  }
  web->registerCommand(std::make_shared<CommandScrapeInfo>());
  web->setMetrics(&metricsRegistry());
  if (options.silhouettes) web->addImageRoute("/img/silhouettes/", *options.silhouettes);
  if (options.banners) web->addImageRoute("/img/banners/", *options.banners);
  if (options.pictures) web->addImageRoute(CommandGetConfig::kLocalPicturesUrl, *options.pictures);
  web->registerCommand(std::make_shared<CommandGetConfig>(options.vrsUrl.value_or(""), options.picturesUrl.value_or("")));
  const unsigned int port = options.httpPort;
  if (options.httpMaxConnections) web->setMaxConnections(*options.httpMaxConnections);
  try {
    web->start(port);
  } catch (const std::runtime_error& e) {
    writeLog(ERROR, e.what());
    return nullptr;
  }
  return web;
}

// The receiver start-up: selection, outputs, the receiver itself, then the I/O
// service until a signal; shutdown in the reverse order. Returns the exit code.
// Opens the flight-route and BaseStation databases named on the command line
// and hands them to the aircraft information worker. A database that cannot
// be opened is reported and left out.
void attachDatabases(const KestrixOptions& options, AircraftInfoCache& infoCache, std::ostream& err) {
  if (options.frdb) {
    try {
      auto routes = std::make_shared<FlightroutesDB>(*options.frdb);
      routes->open();
      infoCache.setFlightroutesDB(routes);
    } catch (const std::exception& e) {
      err << e.what() << std::endl;
    }
  }
  if (options.db) {
    try {
      auto basestation = std::make_shared<BasestationDB>(*options.db);
      basestation->open();
      infoCache.setBasestationDB(basestation);
      infoCache.start();
    } catch (const std::exception& e) {
      err << e.what() << std::endl;
    }
  }
}

// One output feed per --mqtt URL. A URL that does not parse is reported like
// the other feed options' errors, and the others are still added.
void addMqttFeeds(const KestrixOptions& options, FeedManager& feeds, std::ostream& out) {
  const auto& urls = options.mqtt;
  const std::string& stationId = options.stationId;
  for (std::size_t i = 0; i < urls.size(); ++i) {
    std::string error;
    const auto url = parseMqttUrl(urls[i], error);
    if (!url) {
      out << "wrong --mqtt URL " << urls[i] << ": " << error << std::endl;
      continue;
    }
    MqttSettings settings;
    settings.clientId = mqttClientId("kestrix", stationId, i);
    settings.metricsPrefix = "kestrix";
    try {
      feeds.addOutputFeed(std::make_shared<MqttOutputFeed>(*url, settings));
    } catch (const std::runtime_error& e) {
      writeLog(ERROR, std::string(e.what()));
    }
  }
}

int runReceiver(const KestrixOptions& options, boost::asio::io_context& io, const RtlSdrApi& api,
                MessageProcessor& processor, const std::shared_ptr<AircraftInfoCache>& infoCache,
                KestrixMetrics& metrics, bool feedsConfigured, std::ostream& out, std::ostream& err) {
  const std::vector<uint32_t>& frequencies = options.frequenciesHz;

  // Feeds: the options (an error is printed and ends the parse), the manager
  // the processor broadcasts to, one feed per parsed value.
  std::vector<FeedSpec> feedSpecs;
  feedsConfigured = parseFeedOptions(options.feeds, feedSpecs, out) == 0;
  auto feeds = std::make_unique<FeedManager>(io, &processor);
  processor.setFeedManager(feeds.get());
  for (const FeedSpec& spec : feedSpecs) {
    try {
      feeds->addFeed(spec);
    } catch (const std::runtime_error& e) {
      writeLog(ERROR, feedName(spec) + " unable to create " + e.what());
    }
  }
  addMqttFeeds(options, *feeds, out);
  // CSV logs; with both options the extended one replaces the plain one.
  if (options.logfileSbs) {
    processor.setCsvLog(createCsvLog(io, infoCache, *options.logfileSbs, FeedFormat::Sbs));
  }
  if (options.logfileEsbs) {
    processor.setCsvLog(createCsvLog(io, infoCache, *options.logfileEsbs, FeedFormat::Esbs));
  }

  // A recording or an rtl_tcp server takes the dongle's place: no selection.
  const bool inputFile = options.inputFile.has_value();
  const bool sampleSource = inputFile || options.rtltcp;
  Selection selection;
  if (sampleSource) {
    selection.useReceiver = !frequencies.empty();
  } else {
    selection = selectDevice(options, api, feedsConfigured, !frequencies.empty(), out);
  }
  if (selection.stopNow) {
    processor.setFeedManager(nullptr);
    return 0;
  }

  if (options.logfile) {
    processor.setLogPath(*options.logfile);
    processor.setLogEnabled(true);
  }
  if (options.noConsole) processor.setConsoleEnabled(false);
  processor.setNoUplink(options.noUplink);
  processor.setNoSq(options.noSq);
  processor.setNoEmpty(options.noEmpty);
  processor.setStation(options.stationId, frequencies);
  attachDatabases(options, *infoCache, err);

  int exitCode = 0;
  ReceiverSettings settings;
  settings.deviceIndex = selection.deviceIndex;
  settings.frequenciesHz = frequencies;
  settings.gainDb = options.gainDb;
  settings.freqCorrectionPpm = options.freqCorrectionPpm;
  settings.demodulator = options.demodulator;
  settings.buffersReceived = &metrics.buffersReceived();
  settings.buffersDropped = &metrics.buffersDropped();
  if (inputFile) {
    settings.openSource = [path = *options.inputFile, realtime = options.realtime] {
      return std::make_unique<FileSampleSource>(path, realtime);
    };
  }
  if (options.rtltcp) {
    settings.openSource = [address = *options.rtltcp] {
      return std::make_unique<RtlTcpSampleSource>(address);
    };
  }

  const DecoderFactory makeDecoder = [&processor, &settings](uint32_t hz) {
    return makeAcarsDecoder(settings.demodulator, hz, &processor);
  };
  ReceiverStarter receiver(
      io, [&] { return openReceiver(api, settings, makeDecoder, err); }, err,
      [&] {
        exitCode = 1;
        io.stop();
      });

  boost::asio::signal_set signals(io, SIGINT, SIGTERM);
  signals.async_wait([&io](const boost::system::error_code& ec, int) {
    if (!ec) io.stop();
  });

  boost::asio::steady_timer drainWatch(io);
  feeds->startAll();
  prepareOutputs(io, *feeds);
  if (selection.useReceiver) receiver.start();
  if (inputFile) stopWhenDrained(drainWatch, receiver, io);
  if (!io.stopped()) runIoService(io);

  // Shutdown: the receiver first, so no decoder delivers into stopped outputs.
  receiver.stop();
  drainWatch.cancel();
  if (std::unique_ptr<SdrDevice> device = receiver.takeDevice()) {
    try {
      // A recording that has ended needs no cancel.
      if (!(inputFile && device->readEnded())) device->cancel();
    } catch (const std::exception& e) {
      writeLog(ERROR, std::string("main(): receiver stop: ") + e.what());
    }
    device.reset();
  }
  // No message reaches the feeds any more: the processor lets go of the
  // manager before it is destroyed.
  processor.setFeedManager(nullptr);
  if (inputFile) {
    // The records of the last messages are queued on the I/O service: they
    // are written before the feeds close.
    io.restart();
    io.poll();
  }
  feeds->stopAll();
  feeds.reset();
  signals.cancel();
  return exitCode;
}

}  // namespace

int runKestrix(int argc, const char* const argv[], const RtlSdrApi& api, std::ostream& out, std::ostream& err) {
  boost::asio::io_context io;
  initLog();
  err << kBanner << std::endl;
  // A worker thread that fails (logged by its guard) stops the program like
  // a signal does, and it then exits with status 1.
  std::atomic<bool> workerFailed{false};
  ScopedFatalErrorHandler onWorkerFailure([&io, &workerFailed] {
    workerFailed = true;
    io.stop();
  });

  const po::options_description description = makeOptionsDescription();
  KestrixOptions options;
  try {
    options = readOptions(parseCommandLine(argc, argv, description));
  } catch (po::error& e) {
    err << "Error: " << optionErrorText(e) << std::endl;
    return 1;
  }
  const bool noArguments = argc <= 1;
  if (options.help || noArguments) {
    out << description << std::endl;
    return 0;
  }
  if (options.version) {
    out << versionLine("Kestrix") << std::endl;
    return 0;
  }
  bool feedsConfigured = options.hasInputFeed();

  if (options.deviceList) {
    printDeviceList(api, out);
    return 0;
  }
  if (options.inputFile && options.rtltcp) {
    err << "Error: --input-file and --rtltcp cannot be used together" << std::endl;
    return 1;
  }
  if (options.frequenciesHz.empty() && !feedsConfigured) {
    err << "Error: need specify more --freq" << std::endl;
    return 1;
  }

  AcarsLabelDict labels;
  loadAcarsDatasets(labels);
  setImageDirectories(options.silhouettes.value_or(""), options.banners.value_or(""));

  int exitCode = 0;
  {
    KestrixMetrics metrics;
    MessageProcessor processor(&labels);
    // The aircraft heard and their stored messages. Without it (the
    // in-memory database failed) the receiver still runs and distributes.
    std::shared_ptr<AircraftCache> aircraftCache;
    try {
      aircraftCache = std::make_shared<AircraftCache>(io);
      if (options.storeMessages) aircraftCache->setMessageLimit(*options.storeMessages);
      processor.setAircraftCache(aircraftCache);
    } catch (const std::exception& e) {
      writeLog(ERROR, std::string("Aircraft cache unavailable: ") + e.what());
    }
    auto infoCache = std::make_shared<AircraftInfoCache>();
    infoCache->setDictionaries(&acarsAircraftPrimaryDict(), &acarsAircraftSecondaryDict(), &acarsAirlinesDict());
    infoCache->start();
    processor.setAircraftInfoCache(infoCache);
    if (aircraftCache) aircraftCache->setInfoCache(infoCache);
    if (aircraftCache) metrics.watch(aircraftCache);

    std::unique_ptr<WebServer> web = startWebServer(options, processor, aircraftCache);
    if (options.vrsUrl) processor.vrsDb().setUrl(*options.vrsUrl);
    exitCode = runReceiver(options, io, api, processor, infoCache, metrics, feedsConfigured, out, err);
    // The web server's commands read the processor and the caches: it goes first.
    if (web) web->stop();
    web.reset();
    // The worker drains the processor's queue into the caches, so the caches
    // go after it; the information worker stops before its databases close.
    processor.stop();
    infoCache->stop();
  }
  return workerFailed ? 1 : exitCode;
}

}  // namespace kestrix
