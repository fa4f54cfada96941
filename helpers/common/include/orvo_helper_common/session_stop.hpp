#pragma once
// A helper of a take belongs to the recorder that started it: stopping a login session sends
// SIGTERM to every process in it at once, and a helper that ended there would take its part of
// the take with it while the recorder still finishes the rest. So SIGTERM is let pass while the
// process that started the helper lives (it ends the helper through its input, as it does on
// Ctrl+C); once that process is gone, SIGTERM ends the helper as usual.

namespace orvo::helper_common {

// Installs the SIGTERM handler for the rest of the process's life; call it first in main.
void outlive_session_stop_while_owned();

}  // namespace orvo::helper_common
