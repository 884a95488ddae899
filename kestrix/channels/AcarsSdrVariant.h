#pragma once
// Kestrix's use of the device: 1,400,000 samples/s, the centre chosen by the
// channel plan (its warning goes to standard error), "sdr_...()" error texts.

#include "SdrVariant.h"

SdrVariant acarsSdrVariant();
