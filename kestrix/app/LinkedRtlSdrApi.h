#pragma once
// The librtlsdr linked into the kestrix program, as the device layer's
// function table.

#include "RtlSdrApi.h"

const RtlSdrApi& linkedRtlSdrApi();
