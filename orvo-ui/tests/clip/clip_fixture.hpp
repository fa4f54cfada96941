#pragma once
// Bundles for the edit session tests: screen and camera movies made by ffmpeg's
// test picture, a project.json written by the test, and the session opened on
// a headless GPU context.

#include "orvo_ui/clip/clip.hpp"

#include "movie_fixture.hpp"
#include "timeline_fixture.hpp"

#include "orvo_platform/gpu_context.hpp"
#include "orvo_test_support/run.hpp"
#include "orvo_test_support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace orvo::ui::clip::testing {

using core::testing::sec;
using encode::testing::Args;
using orvo::test_support::TempDir;

// Exact times of a rate: frame k of a movie at `rate` frames per second.
inline Tick at(std::int64_t k, std::int64_t rate) { return Tick::from_units(k, rate); }

// One headless context for the whole test program, current on its thread.
inline std::shared_ptr<platform::GpuContext> gpu() {
    static const std::shared_ptr<platform::GpuContext> context = [] {
        auto made = platform::create_headless_context();
        if (!made) {
            ADD_FAILURE() << "no headless GPU context";
            std::abort();
        }
        return std::shared_ptr<platform::GpuContext>(std::move(*made));
    }();
    return context;
}

// Undo as a frame of the editor does it: undo may rebuild the preview's
// compositor, so its context is made current first (after a frame of a test
// window, the window's context is).
inline Result undo(Clip& c) {
    if (!gpu()->make_current()) return std::unexpected(AppError{"gpu context", {}});
    return c.apply_history(false);
}
inline Result redo(Clip& c) {
    if (!gpu()->make_current()) return std::unexpected(AppError{"gpu context", {}});
    return c.apply_history(true);
}

struct Bundle {
    TempDir dir;

    // A test-picture movie of `frames` frames at `rate`, a sync sample every `gop` frames.
    void movie(const std::string& name, const std::string& size, int frames, int rate, int gop = 10) const {
        encode::testing::make_movie(dir, name, size, frames, rate, {"-g", std::to_string(gop)});
    }
    // A 440 Hz sine of `seconds` as 16-bit PCM at 48 kHz.
    void wav(const std::string& name, double seconds) const {
        ASSERT_TRUE(encode::testing::ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-t",
                                             std::to_string(seconds), "-c:a", "pcm_s16le", (dir / name).string()}));
    }
    void json(std::string_view text) const {
        dir.write("telemetry.jsonl", "");
        dir.write("project.json", text);
    }
    void manifest(const core::Manifest& m) const { json(m.to_json(core::json::Layout::Pretty).value()); }

    std::expected<Clip, AppError> open() const {
        auto loaded = core::timeline::Project::load_with_screen(dir.path().c_str());
        if (!loaded) return std::unexpected(core::app_error(loaded.error()));
        auto screen = plenk::media::source::FileSource::adopt(loaded->screen.release());
        if (!screen) return std::unexpected(AppError{"screen source", {}});
        return Clip::open(dir.path().filename().string(), std::move(loaded->project),
                          std::make_unique<plenk::media::source::FileSource>(std::move(*screen)), RenderHost{gpu()});
    }
    Clip session() const {
        auto clip = open();
        if (!clip) {
            ADD_FAILURE() << clip.error().text();
            std::abort();
        }
        return std::move(*clip);
    }
};

// A bundle with a 64 x 48 screen movie of `seconds` at 10 frames per second
// (a sync sample each second) and the manifest `m` (plain when none).
inline void ten_fps_bundle(const Bundle& b, int seconds, const core::Manifest& m) {
    b.movie("screen.mp4", "64x48", seconds * 10, 10);
    b.manifest(m);
}

// A one-point ink stroke drawn and released at `at_seconds`, fading out 1.5 s later.
inline core::InkStroke ink_stroke(double at_seconds) {
    core::InkStroke s;
    s.points = std::vector<core::InkPoint>{core::InkPoint{sec(at_seconds), 0.5f, 0.5f, false}};
    s.released_at = sec(at_seconds);
    s.end = sec(at_seconds + 1.5);
    return s;
}

// A track of the 10 s "voice.wav" at `at` seconds, `length` seconds long.
inline core::AudioTrack voice(double at, double length) {
    core::AudioTrack t = core::testing::audio_track("voice.wav", 10);
    t.at = sec(at);
    t.length = sec(length);
    return t;
}

inline core::Scene scene(Tick start, Tick end) {
    core::Scene s;
    s.bounds = core::Trim{start, end};
    s.range = core::Trim{start, end};
    return s;
}

}  // namespace orvo::ui::clip::testing
