#pragma once

// Servers a test starts (X, window manager, sound server) must not outlive the test program,
// even when it aborts or crashes and runs no destructor.

#include "orvo_platform/process.hpp"

#include <chrono>

namespace orvo::test_support {

// The same request started through setpriv, which asks the kernel to send the child
// SIGTERM when the thread that started it ends, and then runs the program itself
// (same process, same pid). Without setpriv the request is returned as it was.
platform::SpawnRequest tied_to_this_process(platform::SpawnRequest request);

// Sends a running child SIGTERM, waits for it up to `limit`, and kills it after that.
void stop_child(platform::Child& child, std::chrono::milliseconds limit);

}  // namespace orvo::test_support
