// Marlowen: AIS receiver for one RTL-SDR dongle.
#include "MarlowenApp.h"

#include <csignal>
#include <iostream>

int main(int argc, char** argv) {
  // A reader of standard output that goes away must not end the receiver:
  // writes then fail with EPIPE and the network outputs keep running.
  std::signal(SIGPIPE, SIG_IGN);
  MarlowenEnvironment env;
  env.loadApi = [] () -> const RtlSdrApi& { return loadRtlSdrApi(); };
  env.out = &std::cout;
  env.err = &std::cerr;
  return marlowenMain(std::vector<std::string>(argv, argv + argc), env);
}
