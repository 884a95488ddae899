#include "RtlSdrApi.h"
#include "SdrException.h"

#include <dlfcn.h>

#include <mutex>
#include <string>

namespace {

const char* const kLibraryName = "librtlsdr.so.0";

RtlSdrApi loadOnce() {
  // The handle stays open for the life of the process: the table points into it.
  void* handle = dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    throw SdrException(std::string("dlopen(") + kLibraryName + "): " + (why ? why : "unknown error"), 0);
  }
  RtlSdrApi api;
#define KX_RTLSDR_LOAD(name, ret, params)                                                     \
  {                                                                                           \
    dlerror();                                                                                \
    void* symbol = dlsym(handle, "rtlsdr_" #name);                                            \
    if (!symbol) {                                                                            \
      const char* why = dlerror();                                                            \
      throw SdrException(std::string("dlsym(rtlsdr_" #name "): ") + (why ? why : "not found"), 0); \
    }                                                                                         \
    api.name = reinterpret_cast<ret(*) params>(symbol);                                       \
  }
  KX_RTLSDR_FUNCTIONS(KX_RTLSDR_LOAD)
#undef KX_RTLSDR_LOAD
  return api;
}

}  // namespace

const RtlSdrApi& loadRtlSdrApi() {
  // A failed load is retried on the next call (the user may fix the library path),
  // a successful one is kept.
  static std::mutex mutex;
  static RtlSdrApi api;
  static bool loaded = false;
  std::lock_guard<std::mutex> lock(mutex);
  if (!loaded) {
    api = loadOnce();
    loaded = true;
  }
  return api;
}
