#pragma once
// Process-wide signal set-up for the command-line programs: the signals that
// ask a program to stop (Ctrl+C, a kill, the terminal hanging up) handled on a
// thread of its own, and writes to a closed pipe reported as EPIPE instead of
// ending the process.

#include <csignal>
#include <expected>
#include <functional>
#include <initializer_list>
#include <system_error>

namespace orvo::platform {

// Blocks the signals (SIGINT, SIGTERM and SIGHUP unless told) in the calling
// thread, so in every thread it starts from now on, and starts a thread that
// waits for them and runs `action` each time one arrives, for as long as the
// process runs. Call it before any other thread is started. Children started
// through `spawn` still get these signals at their default.
std::expected<void, std::error_code> handle_stop_signals(std::function<void()> action,
                                                         std::initializer_list<int> signals = {SIGINT, SIGTERM, SIGHUP});

// Ignores SIGPIPE.
std::expected<void, std::error_code> ignore_broken_pipes();

}  // namespace orvo::platform
