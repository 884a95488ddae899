/*
 * Builds the demo AIS messages with AisBitWriter. Each builder writes fixed-width fields in order,
 * so its length is fixed, and demoMessages pairs each message with a channel letter.
 */
#include "DemoMessages.h"

#include <cmath>

namespace {

// Degrees to 1/10,000 minute: 4.4021° × 600,000 ≈ 2,641,260.
int64_t minutes10k(double degrees) { return static_cast<int64_t>(std::lround(degrees * 600000.0)); }

}  // namespace

AisBits positionReport(int type, uint32_t mmsi, double lonDeg, double latDeg, double sogKnots, double cogDeg) {
  AisBitWriter w;
  // The field widths here and below add up to 168 bits; putSigned(-128, 8) writes 0x80.
  w.put(static_cast<uint64_t>(type), 6).put(0, 2).put(mmsi, 30).put(0, 4).putSigned(-128, 8);
  w.put(static_cast<uint64_t>(std::lround(sogKnots * 10)), 10).put(1, 1);
  w.putSigned(minutes10k(lonDeg), 28).putSigned(minutes10k(latDeg), 27);
  w.put(static_cast<uint64_t>(std::lround(cogDeg * 10)), 12).put(511, 9).put(30, 6);
  w.put(0, 2).put(0, 3).put(0, 1).put(0, 19);
  return w.bits();
}

AisBits staticVoyageData(uint32_t mmsi, const std::string& callSign, const std::string& name,
                         const std::string& destination) {
  AisBitWriter w;
  // The second 30-bit field is 9,000,000 plus the last six digits of the MMSI, so 244123456 gives
  // 9,123,456.
  w.put(5, 6).put(0, 2).put(mmsi, 30).put(0, 2).put(9000000 + mmsi % 1000000, 30);
  // Text fields take 6 bits per character: 7 and 20 characters here. The whole message sums to 424
  // bits.
  w.putText(callSign, 7).putText(name, 20).put(70, 8);
  w.put(100, 9).put(20, 9).put(6, 6).put(6, 6).put(1, 4);
  w.put(5, 4).put(14, 5).put(12, 5).put(6, 6).put(85, 8).putText(destination, 20).put(0, 1).put(0, 1);
  return w.bits();
}

AisBits aidToNavigation(uint32_t mmsi, const std::string& name, double lonDeg, double latDeg) {
  AisBitWriter w;
  // The widths sum to 272 bits: 45 armour characters plus 2 bits, so encoding adds 4 fill bits.
  w.put(21, 6).put(0, 2).put(mmsi, 30).put(1, 5).putText(name, 20).put(1, 1);
  w.putSigned(minutes10k(lonDeg), 28).putSigned(minutes10k(latDeg), 27);
  w.put(0, 9).put(0, 9).put(0, 6).put(0, 6).put(1, 4).put(60, 6).put(0, 1).put(0, 8).put(0, 1).put(0, 1);
  w.put(0, 1).put(0, 1);
  return w.bits();
}

AisBits binaryBroadcast(uint32_t mmsi, int dataBits, uint32_t pattern) {
  AisBitWriter w;
  w.put(8, 6).put(0, 2).put(mmsi, 30).put(0, 2).put(1, 10).put(31, 6);
  // Data bits cycle through the 32 pattern bits, lowest first. With the 56-bit header, 304 data
  // bits give 360 bits, one sentence of 60 characters.
  for (int i = 0; i < dataBits; ++i) w.put((pattern >> (i % 32)) & 1, 1);
  return w.bits();
}

AisBits classBPosition(uint32_t mmsi, double lonDeg, double latDeg) {
  AisBitWriter w;
  w.put(18, 6).put(0, 2).put(mmsi, 30).put(0, 8).put(52, 10).put(0, 1);
  w.putSigned(minutes10k(lonDeg), 28).putSigned(minutes10k(latDeg), 27);
  w.put(1234, 12).put(511, 9).put(15, 6).put(0, 2).put(1, 1).put(0, 1).put(1, 1).put(1, 1).put(1, 1);
  w.put(0, 1).put(1, 1).put(0, 20);
  return w.bits();
}

AisBits rawMessage(int type, int bits) {
  AisBitWriter w;
  w.put(static_cast<uint64_t>(type), 6);
  // Filler after the type field comes from (i·7/3) & 1, so the content does not depend on the
  // caller.
  for (int i = 6; i < bits; ++i) w.put((i * 7 / 3) & 1, 1);
  return w.bits();
}

std::vector<AisMessage> demoMessages() {
  std::vector<AisMessage> m;
  auto add = [&m](AisBits bits, char channel) { m.push_back({std::move(bits), channel}); };
  add(positionReport(1, 244123456, 4.4021, 51.9036, 12.3, 87.5), 'A');
  add(positionReport(3, 211987654, 8.1234, 53.5310, 0.1, 301.0), 'B');
  add(staticVoyageData(244123456, "PD1234", "NORTHERN STAR", "ROTTERDAM"), 'A');
  add(classBPosition(338765432, -122.4194, 37.8080), 'B');
  add(aidToNavigation(992446001, "EAST BUOY 3", 4.1180, 52.0010), 'A');
  add(binaryBroadcast(2442000, 304, 0x5A3C96E1u), 'B');
  add(positionReport(2, 636019876, -5.3541, 36.1408, 18.7, 12.9), 'B');
  add(staticVoyageData(211987654, "DKXY", "ELBE TRADER", "HAMBURG"), 'B');
  add(positionReport(1, 257001122, 10.7450, 59.9040, 7.4, 180.2), 'A');
  add(binaryBroadcast(2442000, 48, 0x0F0F1234u), 'A');
  return m;
}
