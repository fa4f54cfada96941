#include "orvo_encode/render_project.hpp"

#include "orvo_encode/composition.hpp"
#include "orvo_encode/frame_target.hpp"
#include "orvo_encode/webcam.hpp"
#include "orvo_render/compositor.hpp"

#include "export_probe.hpp"
#include "movie_fixture.hpp"
#include "plenk_media/demux.hpp"
#include "timeline_fixture.hpp"
#include "wav_bytes.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <sstream>
#include <unistd.h>

namespace orvo::encode {
namespace {

namespace t = core::testing;
namespace fs = std::filesystem;
using encode::testing::make_movie;

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Hidden temporary files (".tmp…", an export's ".orvo-export-…", a scratch folder's ".orvo-…"), anywhere under root.
std::vector<fs::path> temporaries(const fs::path& root) {
    std::vector<fs::path> out;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        const std::string name = e.path().filename().string();
        if (name.starts_with(".tmp") || name.starts_with(".orvo-")) out.push_back(e.path());
    }
    return out;
}

// Every fraction reported, optionally failing with "Export canceled" at the first
// fraction the predicate picks.
struct Recorder {
    std::vector<float> seen;
    std::function<bool(float)> cancel_at;

    Progress callback() {
        return [this](float f) -> std::expected<void, Error> {
            seen.push_back(f);
            if (cancel_at && cancel_at(f)) return std::unexpected(Error{Fault::Canceled});
            return {};
        };
    }
};

class RenderProjectTest : public ::testing::Test {
public:
    // A project over a 64 x 48 screen movie of `frames` frames at 30 per second lasting
    // `seconds`, with a stereo tone when sound is set and a camera movie when camera is set.
    void make_project(int frames, double seconds, bool sound, bool camera = false) {
        make_movie(dir, "screen.mp4", "64x48", frames, 30, {"-g", "5"});
        manifest = t::plain_manifest(seconds);
        if (sound) {
            const auto n = static_cast<std::size_t>(seconds * 48000);
            std::vector<std::int16_t> samples(n * 2);
            for (std::size_t i = 0; i < n; ++i) {
                samples[2 * i] = samples[2 * i + 1] =
                    static_cast<std::int16_t>(6000 * std::sin(2 * M_PI * 330.0 * double(i) / 48000.0));
            }
            const auto wav = t::pcm16_wav(samples, 48000, 2);
            dir.write("tone.wav", std::string(wav.begin(), wav.end()));
            manifest.audio.push_back(t::audio_track("tone.wav", seconds));
        }
        if (camera) {
            make_movie(dir, "webcam.mp4", "32x32", frames, 30, {"-g", "5"});
            manifest.camera = t::camera_track("webcam.mp4", seconds);
        }
    }

    void expect_frames_in_turn(std::optional<std::uint8_t> fps, long lines);

    std::expected<RenderedExport, Error> run(const fs::path& output, const ExportOptions& options,
                                             const Progress& progress) {
        dir.write("telemetry.jsonl", "");
        dir.write("project.json", manifest.to_json(core::json::Layout::Pretty).value());
        auto loaded = core::timeline::Project::load_with_screen(dir.path().c_str());
        EXPECT_TRUE(loaded) << loaded.error().to_string();
        if (!loaded) return std::unexpected(Error{Fault::IncompleteExport});
        auto project = std::make_shared<const core::timeline::Project>(std::move(loaded->project));
        return render_project(std::move(project), std::move(loaded->screen), output, options, progress);
    }

    orvo::test_support::TempDir dir;
    core::Manifest manifest;
};

TEST_F(RenderProjectTest, DestinationsThatAreRefused) {
    make_project(8, 0.25, false, true);
    fs::create_directory(dir / "folder.mp4");
    dir.write("real.mp4", "keep me");
    fs::create_symlink(dir / "real.mp4", dir / "link.mp4");
    ExportOptions gif_qp, gif_fps;
    gif_qp.qp = 50;
    gif_fps.fps = 60;
    struct Case {
        std::string output;
        ExportOptions options;
        std::string text;
        bool reaches_progress;  // the failure comes after the first progress call
    };
    const Case cases[] = {
        {"link.mp4", {}, "output must be a regular file", false},
        {"folder.mp4", {}, "output must be a regular file", false},
        {"screen.mp4", {}, "output points to the project's source video", false},
        {"clip.mov", {}, "expected an .mp4 or .gif output path", false},
        {"webcam.mp4", {}, "output points to a project source", true},
        {"missing/out.mp4", {}, "No such file or directory", true},
        {"out.gif", gif_qp, "H.264 quantizer must be 10\u201340", true},
        {"out.gif", gif_fps, "GIF supports up to 50 fps", true},
    };
    for (const Case& c : cases) {
        Recorder progress;
        const auto before = fs::is_regular_file(dir / c.output) ? slurp(dir / c.output) : std::string();
        auto r = run(dir / c.output, c.options, progress.callback());
        ASSERT_FALSE(r) << c.output;
        EXPECT_NE(r.error().chain().find(c.text), std::string::npos) << c.output << ": " << r.error().chain();
        EXPECT_EQ(progress.seen.empty(), !c.reaches_progress) << c.output;
        EXPECT_TRUE(temporaries(dir.path()).empty()) << c.output;
        if (!before.empty()) {
            EXPECT_EQ(slurp(dir / c.output), before) << c.output;
        }
    }
    EXPECT_FALSE(fs::exists(dir / "missing"));
    EXPECT_FALSE(fs::exists(dir / "out.gif"));
    EXPECT_EQ(slurp(dir / "real.mp4"), "keep me");
    EXPECT_TRUE(fs::is_symlink(dir / "link.mp4"));
}

TEST_F(RenderProjectTest, CancellingLeavesNoFile) {
    make_project(30, 1.0, true);
    dir.write("old.mp4", "previous export");
    struct Case {
        const char* when;
        std::function<bool(float)> cancel_at;
    };
    const Case cases[] = {
        {"at the start", [](float f) { return f == 0.0f; }},
        {"during the audio pass", [](float f) { return f > 0.05f && f < 0.15f; }},
        {"during the frame loop", [](float f) { return f > 0.5f && f < 1.0f; }},
        {"before publishing", [](float f) { return f == 1.0f; }},
    };
    for (const Case& c : cases) {
        for (const char* name : {"new.mp4", "old.mp4"}) {
            Recorder progress;
            progress.cancel_at = c.cancel_at;
            auto r = run(dir / name, {}, progress.callback());
            ASSERT_FALSE(r) << c.when;
            EXPECT_EQ(r.error().chain(), "Export canceled") << c.when;
            EXPECT_TRUE(temporaries(dir.path()).empty()) << c.when;
            EXPECT_FALSE(fs::exists(dir / "new.mp4")) << c.when;
            EXPECT_EQ(slurp(dir / "old.mp4"), "previous export") << c.when;
        }
    }
}

TEST_F(RenderProjectTest, Mp4ExportOfAProjectWithSound) {
    // 1.05 s at 30 fps: 31 whole frame periods and a last frame of half a period.
    make_project(32, 1.05, true);
    dir.write("out.mp4", "an older file");
    Recorder progress;
    ExportOptions options;
    options.fps = 30;
    auto r = run(dir / "out.mp4", options, progress.callback());
    ASSERT_TRUE(r) << r.error().chain();
    EXPECT_EQ(r->frames, 32u);
    EXPECT_EQ(r->width, 64u);
    EXPECT_EQ(r->height, 48u);
    EXPECT_EQ(r->bytes, fs::file_size(dir / "out.mp4"));
    EXPECT_FALSE(r->adapter.empty());
    EXPECT_TRUE(temporaries(dir.path()).empty());

    ASSERT_GE(progress.seen.size(), 3u);
    EXPECT_EQ(progress.seen.front(), 0.0f);
    EXPECT_EQ(progress.seen.back(), 1.0f);
    EXPECT_TRUE(std::is_sorted(progress.seen.begin(), progress.seen.end()));
    // The audio pass reports below 15 %, the first drawn frame exactly 15 %.
    const auto first_frame = std::find(progress.seen.begin(), progress.seen.end(), 0.15f);
    ASSERT_NE(first_frame, progress.seen.end());
    EXPECT_TRUE(std::all_of(progress.seen.begin(), first_frame, [](float f) { return f < 0.15f; }));

    const fs::path out = dir / "out.mp4";
    testing::expect_exported_mp4(out.string(), "32", "1.050000");
    const auto movie_bytes = slurp(out);
    EXPECT_EQ(movie_bytes.substr(4, 4), "ftyp");
    EXPECT_LT(movie_bytes.find("moov"), movie_bytes.find("mdat"));
}

TEST_F(RenderProjectTest, GifExportDelaysAndLoop) {
    make_project(30, 1.0, false);
    Recorder progress;
    auto r = run(dir / "out.gif", {}, progress.callback());
    ASSERT_TRUE(r) << r.error().chain();
    // 15 frames per second on the hundredths clock.
    EXPECT_EQ(r->frames, 15u);
    const fs::path out = dir / "out.gif";
    const auto delays = orvo::test_support::run({"identify", "-format", "%T,", out.string()});
    EXPECT_EQ(delays.out, "7,6,7,7,6,7,7,6,7,7,6,7,7,6,7,");
    const auto verbose = orvo::test_support::run_shell("identify -verbose \"$1\" | grep -m1 Iterations", {out.string()});
    EXPECT_NE(verbose.out.find("Iterations: 0"), std::string::npos) << verbose.out;
    EXPECT_EQ(progress.seen.back(), 1.0f);
}

TEST_F(RenderProjectTest, SourceTimingKeepsTheRecordingsFrameDurations) {
    // A variable-rate screen movie at timescale 600, written by the export writer itself.
    const std::vector<std::uint32_t> durations = {20, 10, 30, 20, 40, 30, 10, 20};
    {
        const fs::path screen = dir / "screen.mp4";
        const int fd = ::open(screen.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        auto writer = Mp4Encoder::create(fd, durations[0], 64, 48, 600, 20);
        ASSERT_TRUE(writer);
        std::vector<std::uint8_t> rgba(64 * 48 * 4);
        for (std::size_t k = 0; k < durations.size(); ++k) {
            for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<std::uint8_t>(i * 3 + k * 50);
            ASSERT_TRUE((*writer)->push(rgba, durations[k]));
        }
        ASSERT_TRUE((*writer)->finish());
        ::close(fd);
    }
    manifest = t::plain_manifest(0.3);
    Recorder progress;
    auto r = run(dir / "out.mp4", {}, progress.callback());
    ASSERT_TRUE(r) << r.error().chain();
    EXPECT_EQ(r->frames, durations.size());

    auto source = plenk::media::source::FileSource::open(dir / "out.mp4");
    ASSERT_TRUE(source);
    auto movie = plenk::media::isobmff::demux::open(*source);
    ASSERT_TRUE(movie) << movie.error().to_string();
    ASSERT_EQ(movie->tracks.size(), 1u);
    const auto& video = movie->tracks[0];
    EXPECT_EQ(video.timescale, 600u);
    ASSERT_EQ(video.samples.size(), durations.size());
    for (std::size_t k = 0; k < durations.size(); ++k) EXPECT_EQ(video.samples[k].duration(), durations[k]) << k;
}

// Each frame composed and read back in turn on the calling thread, nothing read ahead.
struct SequentialDrawer final : FrameDrawer {
    render::Compositor& compositor;
    CompositorTarget target;
    video::VideoReader& screen;
    webcam::CameraMovies& cameras;
    const core::timeline::Project& project;
    composition::Composition state;

    SequentialDrawer(render::Compositor& c, video::VideoReader& s, webcam::CameraMovies& m,
                     const core::timeline::Project& p)
        : compositor(c), target(c), screen(s), cameras(m), project(p) {}
    const std::string& adapter() const override { return compositor.adapter(); }
    std::expected<void, Error> draw(Tick t, std::span<std::uint8_t> rgba) override {
        if (auto ok = state.draw(target, screen, cameras, project, t); !ok) return std::unexpected(Error{ok.error()});
        if (auto ok = compositor.read_rgba(rgba); !ok) return std::unexpected(Error{ok.error()});
        return {};
    }
};

std::string frame_digests(const fs::path& movie) {
    return orvo::test_support::run({"ffmpeg", "-v", "error", "-i", movie.string(), "-map", "0:v", "-f", "framemd5", "-"})
        .out;
}

// The frames of the project in `dir` exported with `options` by composing every frame in
// turn, each drawn whole from a screen uploaded by the composition itself, as framemd5 lines;
// empty after a failure.
std::string frames_in_turn(const fs::path& dir, const ExportOptions& options) {
    auto loaded = core::timeline::Project::load_with_screen(dir.c_str());
    EXPECT_TRUE(loaded) << loaded.error().to_string();
    if (!loaded) return {};
    const auto& project = loaded->project;
    auto reader = video::VideoReader::screen(
        project, std::make_unique<plenk::media::source::FileSource>(
                     std::move(*plenk::media::source::FileSource::adopt(loaded->screen.release()))),
        video::project_opener(project));
    EXPECT_TRUE(reader);
    auto cameras = webcam::CameraMovies::make(project.manifest, video::project_opener(project));
    EXPECT_TRUE(cameras);
    if (!reader || !cameras) return {};
    auto plan = plan_export(project, options, ExportFormat::mp4, reader->width(), reader->height(), 15360);
    EXPECT_TRUE(plan);
    auto compositor = render::Compositor::scaled(reader->width(), reader->height(), plan->width, plan->height);
    EXPECT_TRUE(compositor);
    if (!plan || !compositor) return {};
    EXPECT_TRUE(compositor->prepare_style(project.manifest.style));
    SequentialDrawer drawer(*compositor, *reader, *cameras, project);
    auto reference = export_frames(project, reader->frames(), *plan, dir / "in-turn.mp4", drawer, Recorder{}.callback());
    EXPECT_TRUE(reference) << reference.error().chain();
    if (!reference) return {};
    return frame_digests(dir / "in-turn.mp4");
}

// The project in the fixture's folder exported at `fps` (the recording's own rate without)
// gives more than `lines` frames, those of composing every frame in turn.
void RenderProjectTest::expect_frames_in_turn(std::optional<std::uint8_t> fps, long lines) {
    const std::string label = fps ? std::to_string(*fps) + " fps" : "source rate";
    ExportOptions options;
    options.fps = fps;
    auto r = run(dir / "ahead.mp4", options, Recorder{}.callback());
    ASSERT_TRUE(r) << label << ": " << r.error().chain();
    const std::string ahead = frame_digests(dir / "ahead.mp4");
    EXPECT_GT(std::count(ahead.begin(), ahead.end(), '\n'), lines) << label;
    EXPECT_EQ(ahead, frames_in_turn(dir.path(), options)) << label;
}

// The export reads the next screen frame on a worker while a frame composes; across scene
// cuts, a removed stretch and a cross-dissolve (whose peer frame it does not read ahead) the
// frames are those of composing every frame in turn.
TEST_F(RenderProjectTest, ReadingAheadGivesTheFramesOfReadingInTurn) {
    make_project(90, 3.0, false);
    core::Scene first, second, third;
    first.bounds = first.range = {t::sec(0), t::sec(1.0)};
    second.bounds = {t::sec(1.0), t::sec(2.0)};
    second.range = {t::sec(1.3), t::sec(2.0)};
    second.transition = core::Transition::cross_dissolve;
    second.transition_ms = 400;
    third.bounds = third.range = {t::sec(2.0), t::sec(3.0)};
    third.transition = core::Transition::fade_black;
    manifest.scenes = {first, second, third};
    // The recording's own rate, frames held twice (60 per second) and frames skipped (12).
    for (const std::optional<std::uint8_t> fps : {std::optional<std::uint8_t>{}, std::optional<std::uint8_t>{60},
                                                  std::optional<std::uint8_t>{12}}) {
        expect_frames_in_turn(fps, 25);
    }
}

// A screen that stays still but for a small box moving across it is drawn again only where the
// box was and is while the view stays: the frames are those of composing every frame whole, with
// the zoom still, moving, held, and at frames held twice.
TEST_F(RenderProjectTest, AStillScreenWithAMovingBoxGivesTheFramesDrawnWhole) {
    ASSERT_TRUE(encode::testing::ffmpeg(
        {"-f", "lavfi", "-i",
         "color=c=0x336699:size=320x180:rate=30[bg];color=c=white:size=16x12:rate=30[box];"
         "[bg][box]overlay=x=mod(n*7\\,280):y=60",
         "-frames:v", "60", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-g", "30",
         (dir / "screen.mp4").string()}));
    manifest = t::plain_manifest(2.0);
    core::ZoomKeyframe in;
    in.at = t::sec(0.7);
    in.scale = 2.0;
    in.target = core::ZoomTarget::point({0.3, 0.4});
    core::ZoomKeyframe out = in;
    out.at = t::sec(1.2);
    out.scale = 1.0;
    manifest.zoom = {in, out};
    for (const std::optional<std::uint8_t> fps : {std::optional<std::uint8_t>{}, std::optional<std::uint8_t>{60}}) {
        expect_frames_in_turn(fps, 59);
    }
}

// A screen sample that cannot be decoded stops the export where the frame is needed, whether
// the read-ahead or the composition reads it, with the reader's error; neither the output nor a
// temporary file is left, and an older file of the name stays as it was.
TEST_F(RenderProjectTest, AScreenFrameThatFailsToDecodeStopsTheExportAndLeavesNoFile) {
    make_project(30, 1.0, false);
    const fs::path screen = dir / "screen.mp4";
    std::vector<std::size_t> offsets, sizes;
    {
        auto source = plenk::media::source::FileSource::open(screen);
        ASSERT_TRUE(source);
        auto movie = plenk::media::isobmff::demux::open(*source);
        ASSERT_TRUE(movie) << movie.error().to_string();
        for (const auto& sample : movie->tracks[0].samples) {
            offsets.push_back(static_cast<std::size_t>(sample.offset()));
            sizes.push_back(sample.size());
        }
    }
    ASSERT_EQ(offsets.size(), 30u);
    const std::string intact = slurp(screen);
    dir.write("old.mp4", "previous export");
    struct Case {
        const char* what;
        std::size_t sample;       // filled with 0xFF bytes (a NAL length beyond the sample)
        std::optional<std::uint8_t> fps;
        // The last progress reported is past this: the decoder runs a few samples ahead of the
        // frame asked for, so the error may come a few frames before the broken one.
        float fails_after;
    };
    // At the source rate the frames after the first are read ahead; at 12 frames a second the
    // steps between frames change and the composition reads some frames itself.
    const Case cases[] = {
        {"read ahead", 20, std::nullopt, 0.1f},
        {"first frame", 0, std::nullopt, -1.0f},
        {"12 fps", 20, std::optional<std::uint8_t>{12}, 0.1f},
    };
    for (const Case& c : cases) {
        std::string broken = intact;
        std::fill_n(broken.begin() + static_cast<std::ptrdiff_t>(offsets[c.sample]), sizes[c.sample], '\xFF');
        dir.write("screen.mp4", broken);
        for (const char* name : {"new.mp4", "old.mp4"}) {
            Recorder progress;
            ExportOptions options;
            options.fps = c.fps;
            auto r = run(dir / name, options, progress.callback());
            ASSERT_FALSE(r) << c.what;
            EXPECT_NE(r.error().chain(), "Export canceled") << c.what;
            EXPECT_FALSE(r.error().chain().empty()) << c.what;
            ASSERT_FALSE(progress.seen.empty()) << c.what;
            EXPECT_GT(progress.seen.back(), c.fails_after) << c.what << ": " << r.error().chain() << " at " << progress.seen.back();
            EXPECT_LT(progress.seen.back(), 1.0f) << c.what;
            EXPECT_TRUE(temporaries(dir.path()).empty()) << c.what;
            EXPECT_FALSE(fs::exists(dir / "new.mp4")) << c.what;
            EXPECT_EQ(slurp(dir / "old.mp4"), "previous export") << c.what;
        }
    }
    // The intact movie exports.
    dir.write("screen.mp4", intact);
    auto r = run(dir / "new.mp4", {}, Recorder{}.callback());
    ASSERT_TRUE(r) << r.error().chain();
    EXPECT_EQ(r->frames, 30u);
}

// A drawer for exports that must not draw: any call fails the test.
struct NoDrawing final : FrameDrawer {
    std::string name = "none";
    const std::string& adapter() const override { return name; }
    std::expected<void, Error> draw(Tick, std::span<std::uint8_t>) override {
        ADD_FAILURE() << "a frame was drawn";
        return {};
    }
};

TEST_F(RenderProjectTest, AnExportWithoutFramesPublishesNothing) {
    make_project(8, 0.25, false);
    dir.write("telemetry.jsonl", "");
    dir.write("project.json", manifest.to_json(core::json::Layout::Pretty).value());
    auto project = core::timeline::Project::load(dir.path().c_str());
    ASSERT_TRUE(project) << project.error().to_string();
    // No scheduled frame: the loop over the kept spans makes no output frame.
    const std::vector<encode::schedule::Frame> schedule;
    struct Case {
        ExportFormat format;
        const char* output;
        const char* text;
    };
    for (const Case c : {Case{ExportFormat::mp4, "out.mp4", "incomplete export"},
                         Case{ExportFormat::gif, "out.gif", "GIF animation has no frames"}}) {
        ExportPlan plan;
        plan.format = c.format;
        plan.width = 64;
        plan.height = 48;
        plan.fps = 15;
        plan.timescale = 15000;
        plan.total = project->manifest.edited_duration();
        Recorder progress;
        NoDrawing drawer;
        auto r = export_frames(*project, schedule, plan, dir / c.output, drawer, progress.callback());
        ASSERT_FALSE(r) << c.output;
        EXPECT_EQ(r.error().chain(), c.text);
        EXPECT_FALSE(fs::exists(dir / c.output)) << c.output;
        EXPECT_TRUE(temporaries(dir.path()).empty()) << c.output;
    }
}

}  // namespace
}  // namespace orvo::encode
