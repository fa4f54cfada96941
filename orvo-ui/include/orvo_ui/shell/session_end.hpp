#pragma once
// The end of the user's session reaching the editor as a signal: SIGTERM when the
// desktop logs out or shuts down, SIGHUP when the terminal that started it goes.
// The editor then finishes and publishes a running recording, keeps its unsaved
// edits as a recovery draft and closes without asking.

#include <cstdint>
#include <expected>
#include <string>

namespace orvo::ui::shell {

// Takes SIGTERM and SIGHUP on a thread of their own for the rest of the run; call it
// before any other thread starts.
std::expected<void, std::string> listen_for_session_end();

// Asks the editor to end as the session does (what the signals do); from any thread.
void request_session_end();
// How many times that was asked so far: an editor ends when it grows past what it saw at its start.
std::uint64_t session_end_requests();

}  // namespace orvo::ui::shell
