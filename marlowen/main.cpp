// Marlowen: AIS receiver for one RTL-SDR dongle.
#include "MarlowenApp.h"

#include <iostream>

int main(int argc, char** argv) {
  MarlowenEnvironment env;
  env.loadApi = [] () -> const RtlSdrApi& { return loadRtlSdrApi(); };
  env.out = &std::cout;
  env.err = &std::cerr;
  return marlowenMain(std::vector<std::string>(argv, argv + argc), env);
}
