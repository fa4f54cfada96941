#pragma once
// The source that carries what the default sink plays (its monitor), by its name. Servers
// differ in what the name "@DEFAULT_MONITOR@" stands for: PulseAudio takes it for the
// default sink's monitor, PipeWire's PulseAudio server (0.3) for the default source, which is
// the microphone. A record stream of the system audio connects to this name instead.

#include "pulse_connection.hpp"

#include <optional>
#include <string>

namespace orvo::platform::pulse {

// None when the server names no default sink or the sink has no monitor. Called with the
// connection's loop locked.
std::optional<std::string> default_sink_monitor(Connection& c);

}  // namespace orvo::platform::pulse
