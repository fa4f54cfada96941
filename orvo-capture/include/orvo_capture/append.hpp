#pragma once
// A separately recorded take, a project folder of its own inside a project's bundle, is
// attached to the project's end. The take stays where it is; the project's manifest gains
// references to its files under the take's folder name, the take's pictures are fitted into
// the project's frame, its telemetry, zoom, camera, audio, drawings and presenter cues move
// behind the project's end, and the project's edit becomes scenes that the take's scene
// follows. The combined telemetry goes to a new "events-XXXXXX.jsonl" in the take's folder;
// project.json is replaced under the bundle lock with the conflict check.

#include "orvo_capture/error.hpp"
#include "orvo_core/model.hpp"
#include "orvo_core/sha256.hpp"
#include "orvo_time/tick.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>

namespace orvo::capture::append {

// Where a take of rw x rh pixels sits inside a project frame of pw x ph: fitted whole and
// centred, w x h pixels at offx, offy.
struct Placement {
    std::uint32_t pw = 1, ph = 1;
    std::uint32_t w = 1, h = 1;
    std::uint32_t offx = 0, offy = 0;

    static Placement fit(std::uint32_t pw, std::uint32_t ph, std::uint32_t rw, std::uint32_t rh);
    // A normalised point of the take as a normalised point of the project frame.
    core::Point map(core::Point p) const;
};

// Attaches the take folder (inside the project folder) to the project that the caller loaded
// at revision `expected`, and gives the output time at which the take begins: the project's
// edited duration before the append.
//
// Errors, each leaving the project as it was: the folders' canonical paths (I/O errors), a
// take outside the project (Fault::RecordingOutsideProject), a name that is not UTF-8
// (Fault::InvalidRecordingPath) or the project folder itself (Fault::RecordingNotSeparate); a
// project.json changed since (the project conflict error); a take with screen parts or
// camera clips of its own (Fault::ExpectedNewRecording); durations that overflow
// (Fault::CombinedTooLong); more than 16 audio tracks together (the two-language
// texts::too_many_audio_tracks); the take already attached (Fault::AlreadyAttached); and the
// errors of loading, opening the movies, reading telemetry and checking the result.
std::expected<Tick, Error> append_recording(const std::filesystem::path& project, const std::filesystem::path& take,
                                            const core::Sha256Digest& expected);

}  // namespace orvo::capture::append
