#include "KestrixApp.h"
#include "LinkedRtlSdrApi.h"
#include "Log.h"

#include <csignal>
#include <iostream>

int main(int argc, char* argv[]) {
  // A reader of standard output that goes away (`kestrix ... | head`) must
  // end the console output, not the receiver: writes then fail with EPIPE.
  std::signal(SIGPIPE, SIG_IGN);
  // A file size limit then fails the log write like a full disk, which the
  // log files report and survive, instead of ending the program.
  std::signal(SIGXFSZ, SIG_IGN);
  const int status = kestrix::runKestrix(argc, argv, linkedRtlSdrApi(), std::cout, std::cerr);
  // The log's thread writes every line that fit its queue before the program
  // ends, unless the console reader has stalled.
  flushLog();
  return status;
}
