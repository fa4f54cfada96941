#pragma once
// Why the sound server could not be used, told apart by what a user can do about it;
// the server's own words (in English) for everything else.

#include <cstdint>
#include <string>

namespace orvo::platform {

enum class SoundServerFault : std::uint8_t {
    not_running,    // nothing answers at the server's address
    access_denied,  // the server refused this client (its cookie or its rules)
    stopped,        // the connection ended: the server quit or was killed
    no_output,      // no output whose sound (its monitor) could be recorded
    no_microphone,  // no input to record from
    timed_out,      // the server did not answer in time
    other,          // see `detail`
};

struct SoundServerError {
    SoundServerFault fault = SoundServerFault::other;
    std::string detail;  // what was being done and the server's text: "connecting to the sound server: …"
};

}  // namespace orvo::platform
