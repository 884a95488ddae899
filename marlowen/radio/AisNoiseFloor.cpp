#include "AisNoiseFloor.h"

void AisNoiseFloor::addBlock(float power) {
  if (!(power >= 0.0f)) return;  // NaN from broken input: keep the floor
  if (floor_ <= 0.0f) {
    floor_ = power;
  } else if (power > floor_) {
    floor_ *= kStep;
  } else if (power < floor_) {
    floor_ *= 1.0f / kStep;
  }
}
