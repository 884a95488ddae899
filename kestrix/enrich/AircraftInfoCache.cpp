/*
 * Builds AircraftInfo records on a background worker. requestInfo queues a message whose address
 * is not yet cached or pending, up to kQueueLimit; run() pops messages and enrich() fills a record
 * from the flight id, route database, BaseStation, address-derived country and flag, the aircraft
 * and airline dictionaries and image lookups, then stores it in infos_. lock_ guards infos_, while
 * queueMutex_ guards queue_, pending_ and running_, and requestInfo takes lock_ before
 * queueMutex_. startStopMutex_ serialises start and stop, and the destructor stops the worker.
 */
#include "AircraftInfoCache.h"

#include "GuardedThread.h"

#include <sstream>
#include <utility>

#include "AddressCountries.h"
#include "BasestationDB.h"
#include "FlightNumbers.h"
#include "FlightroutesDB.h"
#include "ImageLookup.h"
#include "Log.h"

namespace {

// Sets `field` from `value` only when the field is still unset and the value
// is not empty.
void fillIfUnset(std::optional<std::string>& field, const std::string& value) {
  if (!field && !value.empty()) field = value;
}

uint32_t addressOf(const std::optional<std::string>& modes) {
  std::istringstream in(modes.value_or(""));
  uint32_t address = 0;
  // No modes value or unparsable text gives 0, which the address lookups match to nothing.
  if (!(in >> std::hex >> address)) return 0;
  return address;
}

}  // namespace

// Joins the worker before the members it uses are destroyed.
AircraftInfoCache::~AircraftInfoCache() { stop(); }

void AircraftInfoCache::setBasestationDB(std::shared_ptr<BasestationDB> db) { basestation_ = std::move(db); }

void AircraftInfoCache::setFlightroutesDB(std::shared_ptr<FlightroutesDB> db) { flightroutes_ = std::move(db); }

// The dictionaries are not owned, so they must outlive any enrichment that reads them.
void AircraftInfoCache::setDictionaries(const AcarsAircraftPrimaryDict* primary,
                                        const AcarsAircraftSecondaryDict* secondary,
                                        const AcarsAirlinesDict* airlines) {
  primary_ = primary;
  secondary_ = secondary;
  airlines_ = airlines;
}

void AircraftInfoCache::start() {
  std::lock_guard<std::mutex> startStop(startStopMutex_);
  {
    std::lock_guard<std::mutex> guard(queueMutex_);
    // A second start() is a no-op.
    if (running_) return;
    running_ = true;
  }
  // The thread starts outside queueMutex_ but inside startStopMutex_, so a concurrent stop()
  // cannot join before worker_ is assigned.
  worker_ = startGuardedThread("AircraftInfoCache worker", [this] { run(); });
}

void AircraftInfoCache::stop() {
  std::lock_guard<std::mutex> startStop(startStopMutex_);
  {
    std::lock_guard<std::mutex> guard(queueMutex_);
    if (!running_) return;
    running_ = false;
  }
  // Wakes the worker, whose wait condition then sees running_ false.
  queueChanged_.notify_all();
  if (worker_.joinable()) worker_.join();
}

void AircraftInfoCache::requestInfo(const Message& message) {
  std::lock_guard<std::mutex> guard(lock_);
  // A cached address is not requested again until erase() removes its record.
  if (infos_.count(message.addr) != 0) return;
  {
    std::lock_guard<std::mutex> queueGuard(queueMutex_);
    // A duplicate or a full queue drops the request silently; a dropped address is not marked
    // pending, so it can be requested later.
    if (pending_.count(message.addr) != 0 || queue_.size() >= kQueueLimit) return;
    pending_.insert(message.addr);
    queue_.push_back(message);
  }
  queueChanged_.notify_one();
}

std::size_t AircraftInfoCache::queued() const {
  std::lock_guard<std::mutex> guard(queueMutex_);
  return queue_.size();
}

bool AircraftInfoCache::getInfo(const std::string& registration, AircraftInfo& out) const {
  std::lock_guard<std::mutex> guard(lock_);
  const auto found = infos_.find(registration);
  if (found == infos_.end()) return false;
  // Copies the record, so the caller holds no lock while reading it.
  out = found->second;
  return true;
}

void AircraftInfoCache::erase(const std::string& registration) {
  std::lock_guard<std::mutex> guard(lock_);
  infos_.erase(registration);
}

void AircraftInfoCache::run() {
  for (;;) {
    Message message;
    {
      std::unique_lock<std::mutex> guard(queueMutex_);
      // The condition also covers spurious wakeups.
      queueChanged_.wait(guard, [this] { return !running_ || !queue_.empty(); });
      // Stopping returns even with messages still queued; they stay in queue_ unprocessed.
      if (!running_) return;
      message = std::move(queue_.front());
      queue_.pop_front();
    }
    try {
      // enrich runs without queueMutex_, so requestInfo can keep queueing during slow lookups, and
      // a thrown exception only logs and skips that message.
      enrich(message);
    } catch (const std::exception& e) {
      writeLog(ERROR, "AircraftInfoCache: enrichment of " + message.addr + " failed: " + e.what());
    }
    std::lock_guard<std::mutex> guard(queueMutex_);
    // The address stays pending until its record is stored or has failed, so a request for it in
    // between is rejected by pending_ or infos_.
    pending_.erase(message.addr);
  }
}

void AircraftInfoCache::enrich(const Message& m) {
  AircraftInfo r;
  const std::string& registration = m.addr;
  r.flightid = m.flightid;
  const std::string icaoFlight = convertFlightId(m.flightid);
  r.icao_flightid = icaoFlight;

  if (flightroutes_) {
    const std::string route = flightroutes_->getRoute(m.flightid);
    if (!route.empty()) r.route = route;
  }
  // Fields set here win over the dictionaries below, which use fillIfUnset and only fill gaps.
  if (basestation_) basestation_->lookupAircraft(registration, r);

  // modes is set only by the BaseStation lookup; without it the address is 0.
  const uint32_t address = addressOf(r.modes);
  const std::string country = countryForAddress(address);
  // setField replaces, so a country found from the address overrides any earlier country.
  if (!country.empty()) r.setField(AircraftInfo::kCountry, country);
  const std::string flag = flagForAddress(address);
  if (!flag.empty()) r.setField(AircraftInfo::kFlag, "/img/flags/" + flag);

  if (primary_ != nullptr) {
    if (const AcarsAircraftPrimaryValue* p = primary_->find(registration)) {
      fillIfUnset(r.vendor, p->vendor);
      fillIfUnset(r.stype, p->stype);
      fillIfUnset(r.ftype, p->ftype);
      fillIfUnset(r.cn, p->cn);
      fillIfUnset(r.carrier_iata, p->carrier_iata);
      fillIfUnset(r.carrier_icao, p->carrier_icao);
    }
  }
  if (secondary_ != nullptr) {
    if (const AcarsAircraftSecondaryValue* s = secondary_->find(registration)) {
      fillIfUnset(r.ftype, s->ftype);
      fillIfUnset(r.carrier_icao, s->carrier_icao);
      fillIfUnset(r.cn, s->cn);
    }
  }
  // Falls back to the first two characters of the flight id; an empty flight id still sets
  // carrier_iata, to an empty string.
  if (!r.carrier_iata) r.carrier_iata = m.flightid.substr(0, 2);
  // Falls back to the first three characters of the ICAO flight id when one could be made.
  if (!r.carrier_icao && !icaoFlight.empty()) r.carrier_icao = icaoFlight.substr(0, 3);
  if (r.carrier_icao) {
    const std::string logo = logoFor(*r.carrier_icao);
    if (!logo.empty()) r.setField(AircraftInfo::kOperatorLogo, logo);
  }
  // Tries the ICAO code first, then IATA; an unset code becomes "", which never matches because
  // insert skips empty keys.
  if (!r.carrier_descr && airlines_ != nullptr) {
    const AcarsAirlinesValue* airline = airlines_->find(r.carrier_icao.value_or(""));
    if (airline == nullptr) airline = airlines_->find(r.carrier_iata.value_or(""));
    if (airline != nullptr) r.carrier_descr = airline->name;
  }
  if (r.stype) {
    const std::string silhouette = silhouetteFor(*r.stype);
    if (!silhouette.empty()) r.setField(AircraftInfo::kSilhouette, silhouette);
  }

  std::lock_guard<std::mutex> guard(lock_);
  // Replaces any earlier record for this registration.
  infos_[registration] = std::move(r);
}
