#pragma once
// The AIS link layer on the air: HDLC frame with training sequence, flags,
// bit stuffing and CRC-16 frame check, NRZI coded.

#include "AisMessage.h"

#include <cstdint>
#include <vector>

constexpr int kAisRampBits = 8;
constexpr int kAisTrainingBits = 24;

// CRC-16/X.25 over bytes (start 0xFFFF, reflected polynomial 0x8408,
// complemented): the frame check sequence.
uint16_t frameCheckSequence(const std::vector<uint8_t>& bytes);

// Message bits (a whole number of bytes) to data bytes, first bit = bit 7.
std::vector<uint8_t> packBytes(const AisBits& bits);

// Data bytes plus frame check sequence, each byte least significant bit first,
// with a 0 inserted after every five 1s.
AisBits stuffedFrameBody(const AisBits& messageBits);

// Everything sent between the ramps: training sequence 0101..., start flag,
// stuffed body, end flag. `trainingBits` 0 leaves the training out.
AisBits frameBits(const AisBits& messageBits, int trainingBits = kAisTrainingBits);

// NRZI: a 0 changes the level, a 1 keeps it. Returns one level (0/1) per bit.
std::vector<uint8_t> nrziLevels(const AisBits& bits, uint8_t startLevel);
