// Opening a session over bundles the tests write: the frame list against
// ffprobe, extra screen parts, cameras, the preview size limit and failures.

#include "clip_fixture.hpp"

#include <fmt/format.h>

#include <sstream>

namespace orvo::ui::clip::testing {
namespace {

// Frame times of the movie's video stream as ffprobe reports them, in ticks.
std::vector<Tick> ffprobe_times(const std::filesystem::path& movie) {
    const auto base = orvo::test_support::run({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                               "stream=time_base", "-of", "csv=p=0", movie.string()});
    const auto frames = orvo::test_support::run({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_frames",
                                                 "-show_entries", "frame=pts", "-of", "csv=p=0", movie.string()});
    EXPECT_TRUE(base.ok() && frames.ok());
    const std::string tb = base.out.substr(0, base.out.find_first_of("\r\n"));
    const std::int64_t num = std::stoll(tb.substr(0, tb.find('/')));
    const std::int64_t den = std::stoll(tb.substr(tb.find('/') + 1));
    std::vector<Tick> out;
    std::istringstream lines(frames.out);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty()) continue;
        out.push_back(Tick::from_units(std::stoll(line) * num, den));
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<Tick> times(const Clip& clip) {
    std::vector<Tick> out;
    for (const auto& f : clip.screen().frames()) out.push_back(f.time);
    return out;
}

std::string plain_json(Tick duration, const std::string& extra = "") {
    return fmt::format(R"({{"schema_version": 1, "duration": {}, "screen": "screen.mp4",
 "telemetry": "telemetry.jsonl", "style": {{"background_rgb": [0, 0, 0], "corner_radius_px": 0}}, "zoom": []{}}})",
                       duration.value, extra);
}

TEST(ClipOpen, FrameListEqualsFfprobeFrames) {
    Bundle b;
    // 25 frames at 12 per second with a sync sample every 4 frames and two B-frames allowed.
    encode::testing::make_movie(b.dir, "screen.mp4", "64x48", 25, 12, {"-g", "4", "-bf", "2"});
    b.json(plain_json(Tick::from_units(25, 12)));
    const Clip clip = b.session();
    EXPECT_EQ(times(clip), ffprobe_times(b.dir / "screen.mp4"));
    EXPECT_EQ(clip.name, b.dir.path().filename().string());
    EXPECT_EQ(clip.canvas, (std::pair<std::uint32_t, std::uint32_t>{64, 48}));
    EXPECT_EQ(clip.draws(), 1u);
    EXPECT_EQ(clip.drawn, Tick{0});
    EXPECT_EQ(clip.history().undo_list().size(), 1u);
    EXPECT_EQ(clip.saved, clip.project.manifest);
    EXPECT_FALSE(clip.dirty || clip.pending);
}

TEST(ClipOpen, ExtraScreenPartsAppearShiftedByTheirStart) {
    Bundle b;
    b.movie("screen.mp4", "64x48", 30, 10);  // 3 s, read only up to 1 s
    b.movie("part-1.mp4", "64x48", 10, 10);
    b.movie("part-2.mp4", "64x48", 10, 10);
    b.json(plain_json(at(3, 1), R"(, "screen_parts": [{"at": )" + std::to_string(at(1, 1).value) +
                                    R"(, "asset": "part-1.mp4"}, {"at": )" + std::to_string(at(2, 1).value) +
                                    R"(, "asset": "part-2.mp4"}])"));
    const Clip clip = b.session();
    std::vector<Tick> expected;
    for (int k = 0; k < 30; ++k) expected.push_back(at(k, 10));
    EXPECT_EQ(times(clip), expected);
}

TEST(ClipOpen, CamerasOpenInManifestOrder) {
    Bundle b;
    b.movie("screen.mp4", "64x48", 20, 10);
    b.movie("main-cam.mp4", "32x24", 20, 10);
    b.movie("clip-cam.mp4", "48x32", 10, 10);
    core::Manifest m = core::testing::plain_manifest(2);
    m.camera = core::testing::camera_track("main-cam.mp4", 2);
    core::CameraTrack extra = core::testing::camera_track("clip-cam.mp4", 1);
    extra.at = sec(1);
    m.camera_clips = {core::CameraClip{extra, {}}};
    b.manifest(m);
    const Clip clip = b.session();
    const auto& cams = clip.cameras().webcams();
    ASSERT_EQ(cams.size(), 2u);
    EXPECT_EQ(cams[0].track.asset, "main-cam.mp4");
    EXPECT_EQ(cams[0].reader.width(), 32u);
    EXPECT_EQ(cams[1].track.asset, "clip-cam.mp4");
    EXPECT_EQ(cams[1].reader.width(), 48u);
    EXPECT_EQ(clip.media_rows->camera, (std::vector<std::vector<std::size_t>>{{0}, {1}}));
}

TEST(ClipOpen, PreviewLimitIsSixteenMegapixelsOfTheSource) {
    struct Case {
        const char* size;
        bool opens;
    };
    for (const Case c : {Case{"4096x4096", true}, Case{"4098x4096", false}}) {
        Bundle b;
        b.movie("screen.mp4", c.size, 1, 10);
        b.json(plain_json(at(1, 10)));
        auto clip = b.open();
        EXPECT_EQ(clip.has_value(), c.opens) << c.size;
        if (clip) {
            EXPECT_EQ(clip->canvas, (std::pair<std::uint32_t, std::uint32_t>{4096, 4096}));
        } else {
            EXPECT_EQ(clip.error().message, "preview supports up to 16 megapixels") << c.size;
        }
    }
}

TEST(ClipOpen, AFailingStepGivesItsErrorAndNoSession) {
    struct Case {
        const char* name;
        std::string extra;
        const char* message_part;
    };
    const std::vector<Case> cases = {
        {"a missing screen part", R"(, "screen_parts": [{"at": 254016000000, "asset": "gone.mp4"}])", "gone.mp4"},
        {"a screen part that is no movie", R"(, "screen_parts": [{"at": 254016000000, "asset": "junk.mp4"}])", ""},
        {"a missing camera movie", R"(, "camera": {"asset": "cam.mp4", "duration": 508032000000, "at": 0})",
         "cam.mp4"},
    };
    for (const Case& c : cases) {
        Bundle b;
        b.movie("screen.mp4", "64x48", 20, 10);
        b.dir.write("junk.mp4", "not a movie");
        b.json(plain_json(at(2, 1), c.extra));
        auto clip = b.open();
        ASSERT_FALSE(clip.has_value()) << c.name;
        EXPECT_NE(clip.error().text().find(c.message_part), std::string::npos) << c.name << ": " << clip.error().text();
    }
}

}  // namespace
}  // namespace orvo::ui::clip::testing
