#pragma once
// A built-in set of made-up AIS messages covering what a receiver must get
// right: single- and multi-sentence messages, fill bits, both channels.

#include "AisMessage.h"

#include <cstdint>
#include <string>
#include <vector>

// Position report (types 1, 2, 3): 168 bits.
AisBits positionReport(int type, uint32_t mmsi, double lonDeg, double latDeg, double sogKnots, double cogDeg);
// Static and voyage related data (type 5): 424 bits, two sentences.
AisBits staticVoyageData(uint32_t mmsi, const std::string& callSign, const std::string& name,
                         const std::string& destination);
// Aid-to-navigation report (type 21) without name extension: 272 bits, fill bits 4.
AisBits aidToNavigation(uint32_t mmsi, const std::string& name, double lonDeg, double latDeg);
// Binary broadcast (type 8) with `dataBits` application bits after the 56-bit header.
AisBits binaryBroadcast(uint32_t mmsi, int dataBits, uint32_t pattern);
// Class B position report (type 18): 168 bits.
AisBits classBPosition(uint32_t mmsi, double lonDeg, double latDeg);
// Any message type with `bits` bits (for types a receiver must drop).
AisBits rawMessage(int type, int bits);

// The demo recording's messages, channel letters set.
std::vector<AisMessage> demoMessages();
