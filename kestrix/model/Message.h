#pragma once
// The one record that carries an ACARS message through Kestrix.
//
// Filled by the block decoder and the network record reader, numbered and
// stamped by the MessageProcessor, given Virtual Radar Server data by the
// VrsDb worker and read by every output. A plain value type: copies share the
// `vrs` record. The text-archive form (Message.cpp) is a stored format: the
// in-memory message store keeps it as a blob, so the field order below is
// fixed for good.

#include <boost/date_time/gregorian/gregorian_types.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "VrsAircraft.h"

class Message {
 public:
  static constexpr char kNak = 0x15;  // `ack` of an unacknowledged block
  static constexpr char kStx = 0x02;  // `textDelimiter`: a text part follows
  static constexpr char kEtx = 0x03;  // `textDelimiter`: no text part

  // Fields in archive order. Never reorder, retype or insert in the middle.
  int32_t id = 0;             // number given by the processor, from 0
  int32_t timestamp = 0;      // reception time, Unix seconds (low 32 bits)
  char mode = 0;              // ACARS mode character
  std::string addr;           // registration, leading '.' removed
  char ack = 0;               // technical acknowledgement, kNak = none
  std::string label;          // two characters; DEL as second one stored as 'd'
  char blockid = 0;           // block identifier; zero byte stored as ' '
  char textDelimiter = 0;     // kStx / kEtx for radio blocks, 0 from the network
  std::string flightid;       // up to 6 characters, downlink text blocks only
  std::string msgno;          // up to 4 characters, downlink text blocks only
  std::string text;           // control characters except CR, LF replaced by '?'
  int32_t freq = 0;           // channel in Hz, 0 when unknown
  boost::posix_time::time_duration timeOfDay;  // UTC time of day at construction
  boost::gregorian::date date;                 // UTC date at construction
  std::shared_ptr<VrsAircraft> vrs;            // Virtual Radar Server data or empty
  int32_t source = 0;         // 0 own radio ("AIR"), 1 network feed ("NET")
  std::string sourceId;       // name of the network input, empty for own reception
  int32_t station_family = 0; // 0 SITA, non-zero ARINC
  int32_t direction = 0;      // non-zero air to ground, 0 ground to air
  int32_t ack_direction = 0;  // direction of the acknowledged message

  // Reception details outside the archive (the stored form above stays as it
  // is, and no sbs, kx2 or pp record carries them): the JSON record and the
  // JSON API do.
  std::optional<float> levelDb;  // signal level, dB full scale, averaged over the block
  int32_t correctedBits = 0;     // bits the decoder corrected in the block
  int32_t channel = -1;          // index of the frequency in --freq, -1 unknown
  bool lastBlock = false;        // the block ended in ETX (no further block follows)
  std::string stationId;         // receiving station; empty until the processor stamps its own

  // Empty record stamped with one reading of the UTC clock: date and time of
  // day come from the same reading, so a record made at midnight never pairs
  // the new date with the old day's time.
  Message();
  // Empty record stamped with the given UTC receive time.
  explicit Message(const boost::posix_time::ptime& receivedUtc);

  Message(const Message&) = default;
  Message& operator=(const Message&) = default;
  Message(Message&&) = default;
  Message& operator=(Message&&) = default;

  // The receive time as one UTC value (date + timeOfDay).
  boost::posix_time::ptime receivedAt() const { return boost::posix_time::ptime(date, timeOfDay); }

  bool acknowledged() const { return ack != kNak; }
  const char* stationFamilyText() const { return station_family != 0 ? "ARINC" : "SITA"; }
  const char* directionText() const { return direction != 0 ? "A2G" : "G2A"; }
  const char* ackDirectionText() const { return ack_direction != 0 ? "A2G" : "G2A"; }
  const char* sourceText() const { return source == 0 ? "AIR" : "NET"; }

  // "2019-Mar-07 13:05:09.042": UTC date and time of day, milliseconds
  // truncated; special dates as "not-a-date-time", "+infinity", "-infinity".
  std::string timeText() const;

  // Boost text-archive form (class version 0). Instantiated in Message.cpp
  // for boost::archive::text_oarchive and text_iarchive only.
  template <class Archive>
  void serialize(Archive& ar, unsigned int version);
};

// A complete text archive holding one message, and its reverse. The reverse
// throws boost::archive::archive_exception (or std::exception) on bad input.
std::string saveMessageArchive(const Message& message);
Message loadMessageArchive(const std::string& archive);
