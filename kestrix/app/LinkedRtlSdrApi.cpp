/*
 * Builds the table once, on first call, pointing each entry at the linked rtlsdr_ function of that
 * name.
 */
#include "LinkedRtlSdrApi.h"

const RtlSdrApi& linkedRtlSdrApi() {
  static const RtlSdrApi api = [] {
    RtlSdrApi a;
#define KX_RTLSDR_LINK(name, ret, params) a.name = &rtlsdr_##name;
    KX_RTLSDR_FUNCTIONS(KX_RTLSDR_LINK)
#undef KX_RTLSDR_LINK
    return a;
  }();
  return api;
}
