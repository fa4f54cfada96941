#pragma once
// A project bundle with audio tracks for the voice clean-up tests, the WAV
// layout read back independently of the library's reader, and the folder's
// leftover files.

#include "orvo_core/manifest.hpp"
#include "orvo_core/timeline/project.hpp"
#include "orvo_encode/outside_programs.hpp"
#include "orvo_test_support/temp_dir.hpp"
#include "timeline_fixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace orvo::encode::voice::testing {

namespace t = core::testing;

// The stand-in ffmpeg that writes the source's samples back.
inline std::filesystem::path stand_in_ffmpeg() { return ORVO_VOICE_STAND_IN; }
inline std::filesystem::path marker_stand_in() { return ORVO_MARKER_STAND_IN; }

// A search that finds only the given program.
inline ProgramSearch only(std::filesystem::path ffmpeg) {
    return ProgramSearch{{}, {std::move(ffmpeg)}, std::vector<std::filesystem::path>{}};
}

class VoiceBundle : public ::testing::Test {
public:
    VoiceBundle() { manifest = t::plain_manifest(60); }

    void write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
        test_support::write_file(dir / name, bytes);
    }
    // A track playing the file `name` of `frames` frames at `rate` from its
    // start (at least one frame long, whatever the file holds).
    core::AudioTrack& add_track(const std::string& name, std::uint64_t frames, std::uint32_t rate) {
        auto track = t::audio_track(name, 0);
        track.name = name;
        track.length = Tick::from_units(static_cast<std::int64_t>(std::max<std::uint64_t>(frames, 1)), rate);
        track.source_length = track.length;
        manifest.audio.push_back(track);
        return manifest.audio.back();
    }
    std::expected<core::timeline::Project, core::Error> load() const {
        dir.write("screen.mp4", "");
        dir.write("telemetry.jsonl", "");
        dir.write("project.json", manifest.to_json(core::json::Layout::Pretty).value());
        return core::timeline::Project::load(dir.path().c_str());
    }
    // Names in the bundle folder that start with "voice-".
    std::vector<std::string> voice_files() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
            const std::string name = entry.path().filename().string();
            if (name.starts_with("voice-")) names.push_back(name);
        }
        return names;
    }

    test_support::TempDir dir;
    core::Manifest manifest;
};

inline std::uint32_t le32_at(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
           (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// The RIFF size, the data chunk's declared size and where its bytes start,
// found by walking the chunks; data_offset 0 when there is no data chunk.
struct ChunkSizes {
    std::uint32_t riff = 0, data = 0;
    std::size_t data_offset = 0;
};
inline ChunkSizes chunk_sizes(const std::vector<std::uint8_t>& b) {
    ChunkSizes sizes;
    if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0) return sizes;
    sizes.riff = le32_at(b, 4);
    for (std::size_t at = 12; at + 8 <= b.size();) {
        const std::uint32_t size = le32_at(b, at + 4);
        if (std::memcmp(b.data() + at, "data", 4) == 0) {
            sizes.data = size;
            sizes.data_offset = at + 8;
            break;
        }
        at += 8 + std::size_t{size} + (size & 1u);
    }
    return sizes;
}

}  // namespace orvo::encode::voice::testing
