#pragma once
// One aircraft of a Virtual Radar Server aircraft list: the server's field
// names ("Reg", "Icao", "Call", ...) mapped to their value texts. Attached to a
// message by the VrsDb worker and shared read-only afterwards.

#include <map>
#include <string>

class VrsAircraft {
 public:
  // Every plain field of the server's aircraft object whose value was not
  // empty after trimming.
  std::map<std::string, std::string> attributes;

  // The value stored under `name`, or the empty string when there is none.
  const std::string& attribute(const std::string& name) const;

  // Text-archive form: class version 0, the one member `attributes`.
  // Instantiated in VrsAircraft.cpp for the text archives only.
  template <class Archive>
  void serialize(Archive& ar, unsigned int version);
};
