#pragma once
// Bundles for the sound tests: a project folder with WAV tracks written from
// samples or made by sox, loaded as a timeline project.

#include "orvo_core/timeline/project.hpp"
#include "orvo_test_support/temp_dir.hpp"
#include "timeline_fixture.hpp"
#include "wav_bytes.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace orvo::ui::sound::testing {

// Interleaved 16-bit samples as a WAV file's bytes.
inline std::string wav16(const std::vector<std::int16_t>& samples, std::uint16_t channels, std::uint32_t rate) {
    std::vector<std::uint8_t> data;
    for (auto s : samples) core::testing::put16(data, static_cast<std::uint16_t>(s));
    auto bytes = core::testing::wav_file({1, channels, rate, 16, 1}, data);
    return std::string(bytes.begin(), bytes.end());
}

// `frames` stereo frames of constant left and right values.
inline std::string constant_stereo(std::size_t frames, std::int16_t left, std::int16_t right, std::uint32_t rate = 48000) {
    std::vector<std::int16_t> s;
    s.reserve(frames * 2);
    for (std::size_t i = 0; i < frames; ++i) {
        s.push_back(left);
        s.push_back(right);
    }
    return wav16(s, 2, rate);
}

struct Bundle {
    test_support::TempDir dir;
    core::Manifest manifest = core::testing::plain_manifest(4);

    void file(const std::string& name, const std::string& bytes) { dir.write(name, bytes); }

    core::timeline::Project load() {
        dir.write("screen.mp4", "");
        dir.write("telemetry.jsonl", "");
        dir.write("project.json", manifest.to_json(core::json::Layout::Pretty).value());
        auto p = core::timeline::Project::load(dir.path().c_str());
        EXPECT_TRUE(p) << (p ? "" : p.error().to_string());
        return p ? std::move(*p) : core::timeline::Project{};
    }
};

}  // namespace orvo::ui::sound::testing
