// Marlowen: AIS receiver for one RTL-SDR dongle.
#include "Log.h"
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
  const int status = marlowenMain(std::vector<std::string>(argv, argv + argc), env);
  // The log's thread writes every line that fit its queue before the program
  // ends, unless the console reader has stalled.
  flushLog();
  return status;
}
