#pragma once
// What the program knows about the aircraft of one message, as the extended
// sbs line and the message's JSON form show it: a copy of the information
// cache's record for the registration, completed from the message's Virtual
// Radar Server data without overwriting known values. The cache's own record
// is never changed.

#include "AircraftInfo.h"

class AircraftInfoCache;
class Message;

AircraftInfo aircraftRecordFor(const Message& message, const AircraftInfoCache* cache, bool* found = nullptr);
