#include "KestrixApp.h"

#include <csignal>
#include <iostream>

int main(int argc, char* argv[]) {
  // A reader of standard output that goes away (`kestrix ... | head`) must
  // end the console output, not the receiver: writes then fail with EPIPE.
  std::signal(SIGPIPE, SIG_IGN);
  return kestrix::runKestrix(argc, argv, linkedRtlSdrApi(), std::cout, std::cerr);
}
