#include "KestrixApp.h"

#include <iostream>

int main(int argc, char* argv[]) {
  return kestrix::runKestrix(argc, argv, linkedRtlSdrApi(), std::cout, std::cerr);
}
