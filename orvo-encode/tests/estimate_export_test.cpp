// The size estimate shown before an export against the files real exports
// write, over a table of projects and settings: a screen that changes once a
// second (as a screen recording does: a click, a new page), the same with
// sound, and a picture in full motion (ffmpeg's testsrc2, every pixel of the
// moving parts changing each frame), at 360p and 720p, with the default and a
// coarser quantizer. The estimate's range is four times as wide as its low
// end and cannot know the motion: each row says how far outside it the file
// may lie; the table is printed for the notes.

#include "orvo_encode/render_project.hpp"

#include "movie_fixture.hpp"
#include "timeline_fixture.hpp"
#include "wav_bytes.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cmath>
#include <cstdio>

namespace orvo::encode {
namespace {

namespace t = core::testing;
using encode::testing::Args;

struct Row {
    const char* name;
    const char* source;  // the lavfi source, given the size
    const char* size;
    bool sound;
    std::optional<std::uint8_t> qp;
    // The file's size may lie this far outside the range: at least low / factor, at most high x factor.
    double factor;
};

constexpr double kSeconds = 2;

// A screen that changes once a second; a picture in full motion.
constexpr const char* kScreen = "testsrc2=size={}:rate=1,fps=30";
constexpr const char* kMotion = "testsrc2=size={}:rate=30";

// Measured: a changing screen comes out at 0.4-0.5 of the low end (0.10-0.14 of the high end), a
// picture in full motion at 1.6-2.0 times the high end; the factors leave a little room above that.
const Row kRows[] = {
    {"screen 360p", kScreen, "640x360", false, std::nullopt, 3.0},
    {"screen 720p", kScreen, "1280x720", false, std::nullopt, 3.0},
    {"screen 720p, sound", kScreen, "1280x720", true, std::nullopt, 3.0},
    {"screen 720p, qp 23", kScreen, "1280x720", false, 23, 3.0},
    {"motion 360p", kMotion, "640x360", false, std::nullopt, 2.5},
    {"motion 720p", kMotion, "1280x720", false, std::nullopt, 2.5},
    {"motion 720p, qp 23", kMotion, "1280x720", false, 23, 2.5},
};

TEST(ExportEstimate, RealExportsOfScreenAndMotionLieInOrNearTheRange) {
    std::string table = "| project | file | estimate | file / high |\n|---|---|---|---|\n";
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        test_support::TempDir dir;
        ASSERT_TRUE(testing::ffmpeg(Args{"-f", "lavfi", "-i", fmt::format(fmt::runtime(row.source), row.size), "-t",
                                         fmt::format("{}", kSeconds), "-c:v", "libx264", "-preset", "ultrafast", "-g",
                                         "30", "-pix_fmt", "yuv420p", (dir / "screen.mp4").string()}));
        core::Manifest m = t::plain_manifest(kSeconds);
        if (row.sound) {
            const auto n = static_cast<std::size_t>(kSeconds * 48000);
            std::vector<std::int16_t> samples(n * 2);
            for (std::size_t i = 0; i < n; ++i)
                samples[2 * i] = samples[2 * i + 1] =
                    static_cast<std::int16_t>(6000 * std::sin(2 * M_PI * 330.0 * double(i) / 48000.0));
            const auto wav = t::pcm16_wav(samples, 48000, 2);
            dir.write("tone.wav", std::string(wav.begin(), wav.end()));
            m.audio.push_back(t::audio_track("tone.wav", kSeconds));
        }
        dir.write("telemetry.jsonl", "");
        dir.write("project.json", m.to_json(core::json::Layout::Pretty).value());
        auto loaded = core::timeline::Project::load_with_screen(dir.path().c_str());
        ASSERT_TRUE(loaded) << loaded.error().to_string();
        auto project = std::make_shared<const core::timeline::Project>(std::move(loaded->project));
        ExportOptions options;
        options.qp = row.qp;
        const auto done = render_project(project, std::move(loaded->screen), dir / "out.mp4", options,
                                         [](float) -> std::expected<void, Error> { return {}; });
        ASSERT_TRUE(done) << done.error().chain();
        const ByteEstimate e = options.estimated_bytes(ExportFormat::mp4, done->width, done->height, *project, false,
                                                       [&] { return std::uint64_t(done->frames); });
        const double bytes = double(done->bytes);
        table += fmt::format("| {} | {:.0f} kB | {:.0f} – {:.0f} kB | {:.2f} |\n", row.name, bytes / 1000,
                             double(e.low) / 1000, double(e.high) / 1000, bytes / double(e.high));
        EXPECT_GE(bytes, double(e.low) / row.factor) << "the file is smaller than the estimate allows";
        EXPECT_LE(bytes, double(e.high) * row.factor) << "the file is larger than the estimate allows";
    }
    std::printf("%s", table.c_str());
}

}  // namespace
}  // namespace orvo::encode
