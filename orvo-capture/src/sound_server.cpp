#include "orvo_capture/sound_server.hpp"

#include "texts.hpp"

#include <fmt/format.h>

namespace orvo::capture {

Error sound_server_error(const platform::SoundServerError& failure) {
    using platform::SoundServerFault;
    switch (failure.fault) {
        case SoundServerFault::not_running: return Error(texts::sound_server_not_running);
        case SoundServerFault::access_denied: return Error(texts::sound_server_refused);
        case SoundServerFault::stopped: return Error(texts::sound_server_stopped);
        case SoundServerFault::no_output: return Error(texts::sound_server_no_output);
        case SoundServerFault::no_microphone: return Error(texts::sound_server_no_microphone);
        case SoundServerFault::timed_out: return Error(texts::sound_server_timed_out);
        case SoundServerFault::other: break;
    }
    return Error(Error::System{fmt::format(fmt::runtime(texts::sound_server_failed.get()), failure.detail)});
}

std::string sound_server_stopped_note() { return std::string(texts::sound_server_stopped_during_take.get()); }

}  // namespace orvo::capture
