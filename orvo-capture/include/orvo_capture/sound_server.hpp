#pragma once
// What the user is told when the sound server cannot be used: one text for each cause,
// whichever sound (microphone or system audio) met it.

#include "orvo_capture/error.hpp"
#include "orvo_platform/sound_server.hpp"

namespace orvo::capture {

Error sound_server_error(const platform::SoundServerError& failure);

// The note of a take whose sound server went away while it recorded.
std::string sound_server_stopped_note();

}  // namespace orvo::capture
