/*
 * Looks up named attributes of a Virtual Radar Server aircraft record and gives the record its
 * Boost text-archive form, with the attribute map as the only field stored.
 */
#include "VrsAircraft.h"

#include <boost/archive/text_iarchive.hpp>
#include <boost/archive/text_oarchive.hpp>
#include <boost/serialization/map.hpp>
#include <boost/serialization/string.hpp>

const std::string& VrsAircraft::attribute(const std::string& name) const {
  // A static empty string keeps the returned reference valid for a missing name. A missing
  // attribute and an empty one look the same to the caller.
  static const std::string kEmpty;
  const auto it = attributes.find(name);
  return it == attributes.end() ? kEmpty : it->second;
}

template <class Archive>
void VrsAircraft::serialize(Archive& ar, unsigned int /*version*/) {
  ar & attributes;
}

template void VrsAircraft::serialize(boost::archive::text_oarchive&, unsigned int);
template void VrsAircraft::serialize(boost::archive::text_iarchive&, unsigned int);
