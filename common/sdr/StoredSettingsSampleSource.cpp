/*
 * Keeps each setting's latest value, in the order settings were first made, then hands the value
 * to apply, whose default does nothing.
 */
#include "StoredSettingsSampleSource.h"

#include <algorithm>

void StoredSettingsSampleSource::set(Setting setting, int32_t value) {
  const auto found = std::find_if(settings_.begin(), settings_.end(), [setting](const auto& s) { return s.first == setting; });
  if (found == settings_.end()) {
    settings_.emplace_back(setting, value);
  } else {
    found->second = value;
  }
  // apply runs only after the value is stored, so get called inside apply already returns the new
  // value.
  apply(setting, value);
}

int32_t StoredSettingsSampleSource::get(Setting setting) const {
  const auto found = std::find_if(settings_.begin(), settings_.end(), [setting](const auto& s) { return s.first == setting; });
  return found == settings_.end() ? 0 : found->second;
}

void StoredSettingsSampleSource::apply(Setting, int32_t) {}
