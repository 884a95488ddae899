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
#include "FeedManager.h"
#include "FeedSpec.h"
#include "FileDumper.h"
#include "FileSampleSource.h"
#include "RtlTcpSampleSource.h"
#include "FlightroutesDB.h"
#include "ImageLookup.h"
#include "KestrixOptions.h"
#include "Log.h"
#include "MessageProcessor.h"
#include "OptionErrors.h"
#include "ReceiverStarter.h"
#include "SdrDevice.h"
#include "Version.h"
#include "WebServer.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>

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

Selection selectDevice(const po::variables_map& vm, const RtlSdrApi& api, bool feedsConfigured,
                       bool haveFrequencies, std::ostream& out) {
  Selection s;
  bool userChose = false;
  if (vm.count("device-index")) {
    s.deviceIndex = static_cast<int>(vm["device-index"].as<unsigned int>());
    userChose = true;
  } else if (vm.count("device-serial")) {
    const std::string wanted = vm["device-serial"].as<std::string>();
    const int count = SdrDevice::getDeviceCount(api);
    const int found = findDeviceBySerial(
        count,
        [&](int index) -> std::optional<std::string> {
          try {
            return SdrDevice::getDeviceUsbStrings(api, SdrVariant::acars(), index).serial;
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

  const int count = SdrDevice::getDeviceCount(api);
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
std::unique_ptr<WebServer> startWebServer(const po::variables_map& vm, const MessageProcessor& processor,
                                          const std::shared_ptr<AircraftCache>& aircraftCache) {
  const auto optionText = [&vm](const char* name) {
    return vm.count(name) ? vm[name].as<std::string>() : std::string();
  };
  auto web = std::make_unique<WebServer>();
  try {
    web->setEmbeddedFiles(EmbeddedFileTable::instance());
  } catch (const std::exception& e) {
    writeLog(ERROR, std::string("Web page unavailable: ") + e.what());
  }
  web->registerCommand(std::make_shared<CommandGetMessages>(processor));
  std::vector<int32_t> frequencies;
  for (const uint32_t hz : channelFrequencies(vm)) frequencies.push_back(static_cast<int32_t>(hz));
  web->registerCommand(std::make_shared<CommandGetFreq>(frequencies));
  if (aircraftCache) {
    web->registerCommand(std::make_shared<AircraftMessagesCommand>(aircraftCache));
    web->registerCommand(std::make_shared<AircraftsCommand>(aircraftCache));
  }
  web->registerCommand(std::make_shared<CommandScrapeInfo>());
  if (vm.count("silhouettes")) web->addImageRoute("/img/silhouettes/", optionText("silhouettes"));
  if (vm.count("banners")) web->addImageRoute("/img/banners/", optionText("banners"));
  if (vm.count("pictures")) web->addImageRoute(CommandGetConfig::kLocalPicturesUrl, optionText("pictures"));
  web->registerCommand(std::make_shared<CommandGetConfig>(optionText("vrs-url"), optionText("pictures-url")));
  const unsigned int port = vm.count("http-port") ? vm["http-port"].as<unsigned int>() : 8080;
  if (vm.count("http-max-connections")) web->setMaxConnections(vm["http-max-connections"].as<unsigned int>());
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
void attachDatabases(const po::variables_map& vm, AircraftInfoCache& infoCache, std::ostream& err) {
  if (vm.count("frdb")) {
    try {
      auto routes = std::make_shared<FlightroutesDB>(vm["frdb"].as<std::string>());
      routes->open();
      infoCache.setFlightroutesDB(routes);
    } catch (const std::exception& e) {
      err << e.what() << std::endl;
    }
  }
  if (vm.count("db")) {
    try {
      auto basestation = std::make_shared<BasestationDB>(vm["db"].as<std::string>());
      basestation->open();
      infoCache.setBasestationDB(basestation);
      infoCache.start();
    } catch (const std::exception& e) {
      err << e.what() << std::endl;
    }
  }
}

int runReceiver(const po::variables_map& vm, boost::asio::io_context& io, const RtlSdrApi& api,
                MessageProcessor& processor, const std::shared_ptr<AircraftInfoCache>& infoCache,
                bool feedsConfigured, std::ostream& out, std::ostream& err) {
  const std::vector<uint32_t> frequencies = channelFrequencies(vm);

  // Feeds: the options (an error is printed and ends the parse), the manager
  // the processor broadcasts to, one feed per parsed value.
  std::vector<FeedSpec> feedSpecs;
  feedsConfigured = parseFeedOptions(vm, feedSpecs, out) == 0;
  auto feeds = std::make_unique<FeedManager>(io, &processor);
  processor.setFeedManager(feeds.get());
  for (const FeedSpec& spec : feedSpecs) {
    try {
      feeds->addFeed(spec);
    } catch (const std::runtime_error& e) {
      writeLog(ERROR, feedName(spec) + " unable to create " + e.what());
    }
  }
  // CSV logs; with both options the extended one replaces the plain one.
  if (vm.count("logfile-sbs")) {
    processor.setCsvLog(createCsvLog(io, infoCache, vm["logfile-sbs"].as<std::string>(), FeedFormat::Sbs));
  }
  if (vm.count("logfile-esbs")) {
    processor.setCsvLog(createCsvLog(io, infoCache, vm["logfile-esbs"].as<std::string>(), FeedFormat::Esbs));
  }

  // A recording or an rtl_tcp server takes the dongle's place: no selection.
  const bool inputFile = vm.count("input-file") > 0;
  const bool sampleSource = inputFile || vm.count("rtltcp") > 0;
  Selection selection;
  if (sampleSource) {
    selection.useReceiver = !frequencies.empty();
  } else {
    selection = selectDevice(vm, api, feedsConfigured, !frequencies.empty(), out);
  }
  if (selection.stopNow) {
    processor.setFeedManager(nullptr);
    return 0;
  }

  if (vm.count("logfile")) {
    processor.setLogPath(vm["logfile"].as<std::string>());
    processor.setLogEnabled(true);
  }
  if (vm.count("no-console")) processor.setConsoleEnabled(false);
  processor.setNoUplink(vm.count("no-uplink") > 0);
  processor.setNoSq(vm.count("no-sq") > 0);
  processor.setNoEmpty(vm.count("no-empty") > 0);
  attachDatabases(vm, *infoCache, err);

  int exitCode = 0;
  ReceiverSettings settings;
  settings.deviceIndex = selection.deviceIndex;
  settings.frequenciesHz = frequencies;
  if (vm.count("gain")) settings.gainDb = vm["gain"].as<float>();
  if (vm.count("freq-correction")) settings.freqCorrectionPpm = vm["freq-correction"].as<int>();
  settings.demodulator = demodulatorChoice(vm);
  if (inputFile) {
    settings.openSource = [path = vm["input-file"].as<std::string>(), realtime = vm.count("realtime") > 0] {
      return std::make_unique<FileSampleSource>(path, realtime);
    };
  }
  if (vm.count("rtltcp")) {
    settings.openSource = [address = vm["rtltcp"].as<std::string>()] {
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

  const po::options_description options = makeOptionsDescription();
  po::variables_map vm;
  try {
    vm = parseCommandLine(argc, argv, options);
  } catch (po::error& e) {
    err << "Error: " << optionErrorText(e) << std::endl;
    return 1;
  }
  const bool noArguments = argc <= 1;
  if (vm.count("help") || noArguments) {
    out << options << std::endl;
    return 0;
  }
  if (vm.count("version")) {
    out << versionLine("Kestrix") << std::endl;
    return 0;
  }
  bool feedsConfigured = hasInputFeedOption(vm);

  if (vm.count("device-list")) {
    printDeviceList(api, out);
    return 0;
  }
  if (vm.count("input-file") && vm.count("rtltcp")) {
    err << "Error: --input-file and --rtltcp cannot be used together" << std::endl;
    return 1;
  }
  if (channelFrequencies(vm).empty() && !feedsConfigured) {
    err << "Error: need specify more --freq" << std::endl;
    return 1;
  }

  AcarsLabelDict labels;
  loadAcarsDatasets(labels);
  const auto optionText = [&vm](const char* name) {
    return vm.count(name) ? vm[name].as<std::string>() : std::string();
  };
  setImageDirectories(optionText("silhouettes"), optionText("banners"));

  int exitCode = 0;
  {
    MessageProcessor processor(&labels);
    // The aircraft heard and their stored messages. Without it (the
    // in-memory database failed) the receiver still runs and distributes.
    std::shared_ptr<AircraftCache> aircraftCache;
    try {
      aircraftCache = std::make_shared<AircraftCache>(io);
      if (vm.count("store-messages")) aircraftCache->setMessageLimit(vm["store-messages"].as<unsigned int>());
      processor.setAircraftCache(aircraftCache);
    } catch (const std::exception& e) {
      writeLog(ERROR, std::string("Aircraft cache unavailable: ") + e.what());
    }
    auto infoCache = std::make_shared<AircraftInfoCache>();
    infoCache->setDictionaries(&acarsAircraftPrimaryDict(), &acarsAircraftSecondaryDict(), &acarsAirlinesDict());
    infoCache->start();
    processor.setAircraftInfoCache(infoCache);
    if (aircraftCache) aircraftCache->setInfoCache(infoCache);

    std::unique_ptr<WebServer> web = startWebServer(vm, processor, aircraftCache);
    if (vm.count("vrs-url")) processor.vrsDb().setUrl(vm["vrs-url"].as<std::string>());
    exitCode = runReceiver(vm, io, api, processor, infoCache, feedsConfigured, out, err);
    // The web server's commands read the processor and the caches: it goes first.
    if (web) web->stop();
    web.reset();
    // The worker drains the processor's queue into the caches, so the caches
    // go after it; the information worker stops before its databases close.
    processor.stop();
    infoCache->stop();
  }
  return exitCode;
}

}  // namespace kestrix
