#pragma once
// The first time a registration occurs, gathers what the program can say
// about that aircraft (the message itself, the flight-route and BaseStation
// databases, the country table, the dictionaries and the image directories)
// into one AircraftInfo, on a worker thread of its own so that the message
// path never waits for a database. Records stay until the aircraft cache
// ages the aircraft out. A registration waits in the worker's queue once,
// however many of its messages arrive meanwhile, and the queue holds at most
// kQueueLimit registrations (a flood of new ones is looked up as they come
// again), so input can never make it grow without bound.

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "AcarsDict.h"
#include "AircraftInfo.h"
#include "Message.h"

class BasestationDB;
class FlightroutesDB;

class AircraftInfoCache {
 public:
  static constexpr std::size_t kQueueLimit = 10000;
  // Registrations waiting for the worker.
  std::size_t queued() const;

  AircraftInfoCache() = default;
  ~AircraftInfoCache();
  AircraftInfoCache(const AircraftInfoCache&) = delete;
  AircraftInfoCache& operator=(const AircraftInfoCache&) = delete;

  // Sources; set before messages flow and not changed afterwards.
  void setBasestationDB(std::shared_ptr<BasestationDB> db);
  void setFlightroutesDB(std::shared_ptr<FlightroutesDB> db);
  void setDictionaries(const AcarsAircraftPrimaryDict* primary, const AcarsAircraftSecondaryDict* secondary,
                       const AcarsAirlinesDict* airlines);

  // Starts the worker (a second call does nothing); stop joins it.
  void start();
  void stop();

  // Queues the message for enrichment unless its registration has a record.
  void requestInfo(const Message& message);
  // Copies the record of `registration` into `out`; false when there is none.
  bool getInfo(const std::string& registration, AircraftInfo& out) const;
  void erase(const std::string& registration);

  // Builds the record for one message and stores it (replacing any earlier
  // one). Runs on the worker; public for tests.
  void enrich(const Message& message);

 private:
  void run();

  std::shared_ptr<BasestationDB> basestation_;
  std::shared_ptr<FlightroutesDB> flightroutes_;
  const AcarsAircraftPrimaryDict* primary_ = nullptr;
  const AcarsAircraftSecondaryDict* secondary_ = nullptr;
  const AcarsAirlinesDict* airlines_ = nullptr;

  mutable std::mutex lock_;  // guards infos_
  std::unordered_map<std::string, AircraftInfo> infos_;

  mutable std::mutex queueMutex_;
  std::condition_variable queueChanged_;
  std::deque<Message> queue_;
  std::unordered_set<std::string> pending_;  // registrations queued or being looked up, under queueMutex_
  bool running_ = false;  // under queueMutex_
  std::thread worker_;
  std::mutex startStopMutex_;
};
