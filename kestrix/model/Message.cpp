/*
 * Gives Message its constructors, a display text for its receive time, and its Boost text-archive
 * form. It also provides helpers that wrap one message in a complete archive string and read one
 * back. serialize is explicitly instantiated only for text_oarchive and text_iarchive.
 */
#include "Message.h"

#include <boost/archive/text_iarchive.hpp>
#include <boost/archive/text_oarchive.hpp>
#include <boost/date_time/gregorian/greg_serialize.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/date_time/posix_time/time_serialize.hpp>
#include <boost/serialization/shared_ptr.hpp>
#include <boost/serialization/string.hpp>

#include <cstdio>
#include <sstream>

// The clock is read once and the reading is passed on, so the date and time of day come from the
// same instant.
Message::Message() : Message(boost::posix_time::microsec_clock::universal_time()) {}

Message::Message(const boost::posix_time::ptime& receivedUtc)
    : timeOfDay(receivedUtc.time_of_day()), date(receivedUtc.date()) {}

namespace {

const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::string dateText(const boost::gregorian::date& date) {
  if (date.is_not_a_date()) return "not-a-date-time";
  if (date.is_pos_infinity()) return "+infinity";
  if (date.is_neg_infinity()) return "-infinity";
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%04d-%s-%02d", static_cast<int>(date.year()),
                kMonths[date.month() - 1], static_cast<int>(date.day()));
  return buffer;
}

std::string timeOfDayText(const boost::posix_time::time_duration& time) {
  if (time.is_special()) return boost::posix_time::to_simple_string(time);
  // All fields come from the total microseconds, and the hours do not wrap at 24. 13:05:09.042 is
  // 47109042000 µs, which gives 13, 05, 09 and 042, with the microseconds truncated.
  const long long micros = time.total_microseconds();
  const bool negative = micros < 0;
  // A negative duration is printed as a minus sign followed by its magnitude.
  const long long magnitude = negative ? -micros : micros;
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%s%02lld:%02lld:%02lld.%03lld", negative ? "-" : "",
                magnitude / 3600000000LL, magnitude / 60000000LL % 60, magnitude / 1000000LL % 60,
                magnitude / 1000LL % 1000);
  return buffer;
}

}  // namespace

std::string Message::timeText() const {
  return dateText(date) + " " + timeOfDayText(timeOfDay);
}

template <class Archive>
void Message::serialize(Archive& ar, unsigned int /*version*/) {
  // Stored format: this order is read back from blobs written by earlier runs.
  ar & id;
  ar & timestamp;
  ar & mode;
  ar & addr;
  ar & ack;
  ar & label;
  ar & blockid;
  ar & textDelimiter;
  ar & flightid;
  ar & msgno;
  ar & text;
  ar & freq;
  ar & timeOfDay;
  ar & date;
  // vrs is stored through Boost's shared_ptr serialization support, included above; an empty
  // pointer is stored as such.
  ar & vrs;
  ar & source;
  ar & sourceId;
  ar & station_family;
  ar & direction;
  ar & ack_direction;
}

template void Message::serialize(boost::archive::text_oarchive&, unsigned int);
template void Message::serialize(boost::archive::text_iarchive&, unsigned int);

std::string saveMessageArchive(const Message& message) {
  std::ostringstream stream;
  {
    boost::archive::text_oarchive archive(stream);
    archive << message;
  }
  return stream.str();
}

Message loadMessageArchive(const std::string& text) {
  std::istringstream stream(text);
  // The archive header is read when the archive is built, so bad input can throw here as well as
  // at the extraction.
  boost::archive::text_iarchive archive(stream);
  Message message;
  archive >> message;
  return message;
}
