#pragma once
// Every worker thread of both programs starts here: an exception that leaves
// its body is caught, logged with the thread's role and reported as fatal
// (FatalError.h), instead of ending the process through std::terminate.

#include <functional>
#include <string>
#include <thread>

// Runs `body` on a new thread. `role` names it in the log line, e.g.
// "SdrChannel 131550000 Hz" or "VrsDb worker".
std::thread startGuardedThread(std::string role, std::function<void()> body);
