#pragma once
// The rows of the camera and audio lanes: clips that play one after the other
// share a row, overlapping ones get rows of their own. Immutable once built.

#include "orvo_core/manifest.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvo::ui::timeline::media_rows {

// What may share a row: every camera with every camera, the recorded
// microphone takes with each other, the recorded system audio likewise; any
// other track (and any track placed in output time) only with itself.
struct Source {
    enum class Kind : std::uint8_t { Camera, Microphone, SystemAudio, Other };
    Kind kind = Kind::Camera;
    std::size_t index = 0;  // the audio track, for Other only

    friend bool operator==(const Source& a, const Source& b) {
        return a.kind == b.kind && (a.kind != Kind::Other || a.index == b.index);
    }
};

// The source of audio track `index`.
Source audio_source(const core::AudioTrack& track, std::size_t index);

struct MediaRows {
    std::vector<std::vector<std::size_t>> camera;  // camera numbers in Manifest::cameras order
    std::vector<std::vector<std::size_t>> audio;   // audio track indices

    static MediaRows build(const core::Manifest& manifest);

    friend bool operator==(const MediaRows&, const MediaRows&) = default;
};

}  // namespace orvo::ui::timeline::media_rows
