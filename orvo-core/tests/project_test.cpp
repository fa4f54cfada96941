#include "orvo_core/timeline/project.hpp"

#include "orvo_core/timeline/messages.hpp"

#include "orvo_test_support/run.hpp"
#include "orvo_test_support/temp_dir.hpp"
#include "timeline_fixture.hpp"
#include "wav_bytes.hpp"

#include <cmath>
#include <filesystem>
#include <functional>

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace orvo::core::timeline {
namespace {

namespace fs = std::filesystem;
using testing::event_line;
using testing::plain_manifest;
using testing::sec;

std::string result_of(const std::expected<Project, Error>& p) { return p ? "ok" : p.error().to_string(); }

std::string lines(std::initializer_list<std::string> list, std::string_view end = "\n") {
    std::string out;
    for (const auto& l : list) out += l + std::string(end);
    return out;
}

TEST(ProjectTelemetry, LinesAndChecks) {
    const std::string move0 = event_line("move", 0, 0.5, 0.5);
    const std::string move1 = event_line("move", 1, 0.5, 0.5);
    const std::string region = R"("click_region":{"lo":{"x":0.1,"y":0.1},"hi":{"x":0.2,"y":0.3}})";
    const std::string flat = R"("click_region":{"lo":{"x":0.2,"y":0.1},"hi":{"x":0.2,"y":0.3}})";
    struct Case {
        const char* what;
        std::string text;
        std::string result;
    };
    const std::string line = "invalid telemetry event on line ";
    const Case cases[] = {
        {"empty", "", "ok"},
        {"final line feed", lines({move0, move1}), "ok"},
        {"no final line feed", move0 + "\n" + move1, "ok"},
        {"carriage returns", lines({move0, move1}, "\r\n"), "ok"},
        {"blank line", move0 + "\n\n" + move1 + "\n", line + "2: unexpected end of input"},
        {"two line feeds at the end", move0 + "\n\n", line + "2: unexpected end of input"},
        {"unknown key", event_line("move", 0, 0.5, 0.5, R"("extra":1)"), "line 1"},
        {"at duration", event_line("move", 60, 0, 1), "ok"},
        {"after duration", fmt::format(R"({{"kind":"move","at":{},"position":{{"x":0,"y":0}}}})", sec(60).value + 1),
         line + "1: event outside timeline or source frame"},
        {"negative time", event_line("move", -1, 0, 0), line + "1: event outside timeline or source frame"},
        {"x above 1", lines({move0, event_line("move", 1, 1.0000001, 0)}),
         line + "2: event outside timeline or source frame"},
        {"region on a move", event_line("move", 0, 0.5, 0.5, region), line + "1: invalid click response region"},
        {"region on a click", event_line("click", 0, 0.5, 0.5, region), "ok"},
        {"flat region", event_line("click", 0, 0.5, 0.5, flat), line + "1: invalid click response region"},
        {"time goes back", lines({move1, move0}), line + "2: timestamps must be nondecreasing"},
        {"equal times", lines({move0, event_line("click", 0, 0.1, 0.1), event_line("typing", 0, 0.1, 0.1)}), "ok"},
        {"two clicks at one time", lines({event_line("click", 1, 0.1, 0.1), move1, event_line("click", 1, 0.2, 0.2)}),
         line + "3: ambiguous click timestamp"},
    };
    for (const Case& c : cases) {
        const std::string got = result_of(Project::from_manifest(plain_manifest(), c.text));
        if (c.result == "line 1") {
            EXPECT_TRUE(got.starts_with(line + "1: ")) << c.what << ": " << got;
            EXPECT_NE(got, line + "1: ") << c.what;
        } else if (c.result.ends_with("end of input")) {
            EXPECT_TRUE(got.starts_with(c.result.substr(0, line.size() + 2))) << c.what << ": " << got;
        } else {
            EXPECT_EQ(got, c.result) << c.what;
        }
    }
    std::string huge(kTelemetryLimit + 1, ' ');
    EXPECT_EQ(result_of(Project::from_manifest(plain_manifest(), huge)), "invalid project: telemetry exceeds 64 MiB");
}

TEST(ProjectTelemetry, DerivedLists) {
    auto empty = Project::from_manifest(plain_manifest(), "");
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->events->empty());
    EXPECT_TRUE(empty->samples->empty());
    EXPECT_TRUE(empty->clicks->empty());
    EXPECT_TRUE(empty->zoom_plan.empty());
    EXPECT_FALSE(empty->has_zoom_input);

    const std::string text = lines({
        event_line("move", 1.0, 0.2, 0.2),
        event_line("move", 1.1, 0.4, 0.6),
        event_line("move", 1.2, 0.8, 0.8),
        event_line("click", 2.0, 0.3, 0.3, R"("button":"right")"),
        event_line("move", 3.0, 0.5, 0.5),
        event_line("leave", 3.0, 0.9, 0.1),
        event_line("move", 3.5, 0.6, 0.6),
        event_line("ink_cursor", 4.0, 0.7, 0.7),
        event_line("leave", 4.5, 0.7, 0.7),
        event_line("typing", 5.0, 0.1, 0.1),
    });
    auto p = Project::from_manifest(plain_manifest(), text);
    ASSERT_TRUE(p.has_value()) << p.error().to_string();
    EXPECT_EQ(p->events->size(), 10u);
    ASSERT_EQ(p->clicks->size(), 1u);
    EXPECT_EQ((*p->clicks)[0], (Click{sec(2), {0.3, 0.3}}));
    EXPECT_EQ(*p->buttons, (std::vector<std::optional<MouseButton>>{MouseButton::right}));
    EXPECT_TRUE(p->has_zoom_input);
    const auto& s = *p->samples;
    ASSERT_EQ(s.size(), 8u);  // the move and the leave at 3 s share one sample
    // The spring starts at rest on the first position...
    EXPECT_EQ(s[1].smoothed, (Point{0.2, 0.2}));
    EXPECT_EQ(s[1].velocity, Velocity{});
    // ...and moves toward a recorded position only after the event recording it.
    EXPECT_GT(s[2].smoothed.x, 0.2);
    EXPECT_LT(s[2].smoothed.x, 0.4);
    EXPECT_GT(s[2].velocity.x, 0.0);
    // The leave at the same time as a move: one hidden sample at the leave's position.
    EXPECT_EQ(s[4].at, sec(3));
    EXPECT_FALSE(s[4].visible);
    EXPECT_EQ(s[4].position, (Point{0.9, 0.1}));
    // The move before it was a visible pointer sample, so its spring value stays.
    EXPECT_NE(s[4].smoothed, (Point{0.9, 0.1}));
    EXPECT_NEAR(s[4].smoothed.x, 0.3, 0.05) << "the spring has settled on the click";
    // After a leave, and at a pen sample, the smoothed position jumps.
    EXPECT_EQ(s[5].smoothed, (Point{0.6, 0.6}));
    EXPECT_TRUE(s[6].ink);
    EXPECT_EQ(s[6].smoothed, (Point{0.7, 0.7}));
    EXPECT_TRUE(s[7].ink) << "a leave after the pen keeps the pen flag";
    EXPECT_FALSE(s[7].visible);

    struct ZoomInput {
        std::string text;
        bool has;
    };
    const ZoomInput inputs[] = {{event_line("typing", 0, 0.1, 0.1), true},
                                {event_line("typing", 60, 0.1, 0.1), false},
                                {event_line("scroll", 59, 0.1, 0.1), true},
                                {event_line("move", 1, 0.1, 0.1), false}};
    for (const auto& in : inputs) {
        auto q = Project::from_manifest(plain_manifest(), in.text);
        ASSERT_TRUE(q.has_value());
        EXPECT_EQ(q->has_zoom_input, in.has) << in.text;
    }
}

TEST(ProjectZoom, ResolvedKeyframes) {
    const std::vector<Click> clicks{{sec(1), {0.25, 0.75}}, {sec(3), {0.5, 0.5}}};
    const auto key = [](double at, double scale, ZoomTarget target) {
        return ZoomKeyframe{false, sec(at), scale, target};
    };
    struct Case {
        const char* what;
        std::vector<ZoomKeyframe> keys;
        std::string_view message;  // empty: resolved
    };
    const Case cases[] = {
        {"a click and a point", {key(0, 1, ZoomTarget::click(sec(1))), key(2, 2.5, ZoomTarget::point({0, 1}))}, ""},
        {"missing click", {key(0, 2, ZoomTarget::click(sec(2)))}, messages::zoom_missing_click},
        {"same time", {key(1, 2, ZoomTarget::point({0.5, 0.5})), key(1, 2, ZoomTarget::point({0.5, 0.5}))},
         messages::zoom_times},
        {"after the end", {key(61, 2, ZoomTarget::point({0.5, 0.5}))}, messages::zoom_times},
        {"below 1", {key(0, 0.999, ZoomTarget::point({0.5, 0.5}))}, messages::zoom_scale},
        {"infinite", {key(0, INFINITY, ZoomTarget::point({0.5, 0.5}))}, messages::zoom_scale},
        {"NaN", {key(0, NAN, ZoomTarget::point({0.5, 0.5}))}, messages::zoom_scale},
        {"outside the frame", {key(0, 2, ZoomTarget::point({1.5, 0.5}))}, messages::zoom_target},
    };
    for (const Case& c : cases) {
        auto plan = Project::resolve_zoom(c.keys, sec(60), clicks);
        if (c.message.empty()) {
            ASSERT_TRUE(plan.has_value()) << c.what;
            EXPECT_EQ(*plan, (std::vector<PlannedZoom>{{sec(0), Zoom{0.25, 0.75, 1}}, {sec(2), Zoom{0, 1, 2.5}}}));
        } else {
            ASSERT_FALSE(plan.has_value()) << c.what;
            EXPECT_EQ(plan.error().invalid_message(), c.message) << c.what;
        }
    }
    EXPECT_TRUE(Project::resolve_zoom(cases[1].keys, sec(60), {}).error().invalid_message() ==
                messages::zoom_missing_click);
    // Loading resolves the manifest's keys against the recorded clicks.
    Manifest m = plain_manifest();
    m.zoom = {key(0, 2, ZoomTarget::click(sec(2)))};
    EXPECT_EQ(result_of(Project::from_manifest(m, event_line("click", 2, 0.1, 0.2))), "ok");
    EXPECT_EQ(result_of(Project::from_manifest(m, "")), "invalid project: zoom refers to a missing click");
}

TEST(ProjectPresenter, ManualRanges) {
    const std::vector<Tick> marks{sec(1), sec(2)};
    EXPECT_EQ(Project::manual_ranges(marks, {}), (std::vector<Trim>{{sec(1), sec(6.76)}}));
    const std::vector<CursorSample> samples{CursorSample{{}, {}, {}, sec(3), true, false}};
    EXPECT_EQ(Project::manual_ranges(marks, samples), (std::vector<Trim>{{sec(1), sec(3)}}));
    const std::vector<Tick> apart{sec(1), sec(10)};
    EXPECT_EQ(Project::manual_ranges(apart, {}), (std::vector<Trim>{{sec(1), sec(5.76)}, {sec(10), sec(14.76)}}));
    const std::vector<Tick> last{Tick::max_value()};
    EXPECT_EQ(Project::manual_ranges(last, {}), (std::vector<Trim>{{Tick::max_value(), Tick::max_value()}}));
}

// 16 kHz mono: 1 kHz tone from 2 s to 4 s.
std::vector<std::uint8_t> speech_wav() {
    std::vector<std::int16_t> s(16000 * 6, 0);
    for (std::size_t i = 32000; i < 64000; ++i) s[i] = static_cast<std::int16_t>(8000 * std::sin(i * 0.3926990817));
    return testing::pcm16_wav(s, 16000);
}

Manifest presenter_manifest() {
    Manifest m = plain_manifest(10);
    m.camera = testing::camera_track("camera.mp4", 10);
    m.style.overlay.presenter_mode = PresenterMode::auto_;
    m.audio.push_back(testing::audio_track("microphone.wav", 6));
    return m;
}

TEST(ProjectPresenter, MicrophoneAnalysisReplacesSpeechAndAutomaticRanges) {
    auto p = Project::from_manifest(presenter_manifest(), "");
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(*p->presenter_quiet, (std::vector<Trim>{{sec(1.4), sec(10)}}));
    EXPECT_TRUE(p->presenter_auto->empty());
    const auto wav = speech_wav();
    MemoryInput in(wav);
    BufferedReader reader(in);
    ASSERT_TRUE(p->analyze_microphone(reader).has_value());
    ASSERT_TRUE(p->manifest.presenter.speech.has_value());
    EXPECT_EQ(p->manifest.presenter.speech->get(), (std::vector<Trim>{{Tick::from_units(125 * 256, 16000), sec(4)}}));
    ASSERT_EQ(p->presenter_auto->size(), 1u);
    EXPECT_EQ((*p->presenter_auto)[0].end, sec(4));

    const Project before = *p;
    const std::vector<std::uint8_t> junk{'n', 'o', 'p', 'e'};
    MemoryInput bad(junk);
    BufferedReader bad_reader(bad);
    auto r = p->analyze_microphone(bad_reader);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().invalid_message(), messages::invalid_wav);
    EXPECT_EQ(*p, before);
}

TEST(Project, CloneSharesListsAndStaysIndependent) {
    auto p = Project::from_manifest(presenter_manifest(), lines({event_line("click", 1, 0.5, 0.5)}));
    ASSERT_TRUE(p.has_value());
    Project c = p->clone();
    EXPECT_TRUE(c.events.shares_with(p->events));
    EXPECT_TRUE(c.samples.shares_with(p->samples));
    EXPECT_TRUE(c.sounds.shares_with(p->sounds));
    EXPECT_TRUE(c.presenter_auto.shares_with(p->presenter_auto));
    c.manifest.duration = sec(5);
    c.zoom_plan.push_back(PlannedZoom{});
    c.presenter_auto = Shared(std::vector<Trim>{{sec(1), sec(2)}});
    EXPECT_EQ(p->manifest.duration, sec(10));
    EXPECT_TRUE(p->zoom_plan.empty());
    EXPECT_TRUE(p->presenter_auto->empty());
}

TEST(Project, HasAudio) {
    struct Case {
        const char* what;
        std::function<void(Manifest&)> change;
        std::string telemetry;
        bool audio;
    };
    const std::string click = event_line("click", 1, 0.5, 0.5);
    const Case cases[] = {
        {"nothing", [](Manifest&) {}, click, false},
        {"a track", [](Manifest& m) { m.audio.push_back(testing::audio_track("a.wav", 1)); }, "", true},
        {"a muted track",
         [](Manifest& m) {
             m.audio.push_back(testing::audio_track("a.wav", 1));
             m.audio.back().muted = true;
         },
         "", false},
        {"a silent track",
         [](Manifest& m) {
             m.audio.push_back(testing::audio_track("a.wav", 1));
             m.audio.back().gain = 0;
         },
         "", false},
        {"click sound with a click", [](Manifest& m) { m.sound_effects.clicks = {true, 50}; }, click, true},
        {"click sound without clicks", [](Manifest& m) { m.sound_effects.clicks = {true, 50}; }, "", false},
        {"click sound at volume 0", [](Manifest& m) { m.sound_effects.clicks = {true, 0}; }, click, false},
        {"transition sound with a transition",
         [](Manifest& m) {
             m.sound_effects.transitions = {true, 10};
             Scene a, b;
             a.range = a.bounds = Trim{sec(0), sec(2)};
             b.range = b.bounds = Trim{sec(3), sec(4)};
             b.transition_sound = TransitionSound::chime;
             m.scenes = {a, b};
         },
         "", true},
    };
    for (const Case& c : cases) {
        Manifest m = plain_manifest(10);
        c.change(m);
        auto p = Project::from_manifest(m, c.telemetry);
        ASSERT_TRUE(p.has_value()) << c.what;
        EXPECT_EQ(p->has_audio(), c.audio) << c.what;
    }
}

// A bundle with a screen movie, a further screen part, a camera, a camera
// clip and two audio tracks, the microphone holding espeak-ng speech.
class Bundle : public ::testing::Test {
public:
    // The media files are made once and copied into each test's bundle.
    static void SetUpTestSuite() {
        media = new orvo::test_support::TempDir;
        const auto at = [](const char* name) { return media->file(name); };
        std::filesystem::create_directory(media->path() / "sub");
        const std::vector<std::vector<std::string>> make_screen = {
            {"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "color=c=gray:s=64x64:d=1", "-c:v", "libx264", "-pix_fmt",
             "yuv420p", at("screen.mp4")}};
        const std::vector<std::vector<std::string>> make_audio = {
            {"espeak-ng", "-w", at("speech.wav"), "This is the presenter speaking for a while."},
            {"sox", "-n", "-r", "22050", "-c", "1", "-b", "16", at("pad.wav"), "trim", "0", "2"},
            {"sox", at("pad.wav"), at("speech.wav"), at("pad.wav"), "-r", "48000", "-c", "2", at("microphone.wav")},
            {"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=f=440:d=1", "-ac", "2", at("music.wav")}};
        const auto run_all = [](const std::vector<std::vector<std::string>>& commands) {
            for (const auto& argv : commands) {
                const auto run = orvo::test_support::run(argv);
                ASSERT_EQ(run.status, 0) << argv.front() << ": " << run.out;
            }
        };
        run_all(make_screen);
        if (HasFatalFailure()) return;
        for (const char* copy : {"part.mp4", "camera.mp4", "sub/clip.mp4"})
            std::filesystem::copy_file(at("screen.mp4"), at(copy));
        run_all(make_audio);
        if (HasFatalFailure()) return;
        std::filesystem::remove(at("speech.wav"));
        std::filesystem::remove(at("pad.wav"));
    }
    static void TearDownTestSuite() {
        delete media;
        media = nullptr;
    }

    void SetUp() override {
        for (const auto& entry : fs::directory_iterator(dir.path())) fs::remove_all(entry.path());
        fs::copy(media->path(), dir.path(), fs::copy_options::recursive);
        manifest = plain_manifest(10);
        manifest.screen_parts = {ScreenPart{sec(5), "part.mp4"}};
        manifest.camera = testing::camera_track("camera.mp4", 10);
        manifest.style.overlay.presenter_mode = PresenterMode::auto_;
        CameraClip clip;
        clip.track = testing::camera_track("sub/clip.mp4", 10);
        clip.track.at = sec(8);
        manifest.camera_clips = {clip};
        manifest.audio = {testing::audio_track("microphone.wav", 6), testing::audio_track("music.wav", 1)};
        telemetry = lines({event_line("move", 0.5, 0.5, 0.5), event_line("click", 1, 0.5, 0.5)});
        write();
    }
    void write() {
        dir.write("project.json", manifest.to_json(json::Layout::Pretty).value());
        dir.write("telemetry.jsonl", telemetry);
    }
    std::string load_result() {
        auto p = Project::load(dir.path().c_str());
        return p ? "ok" : p.error().to_string();
    }

    static orvo::test_support::TempDir* media;
    orvo::test_support::TempDir dir;
    Manifest manifest;
    std::string telemetry;
};

orvo::test_support::TempDir* Bundle::media = nullptr;

TEST_F(Bundle, LoadsWithRevisionScreenAndSpeech) {
    auto loaded = Project::load_with_screen(dir.path().c_str());
    ASSERT_TRUE(loaded.has_value()) << loaded.error().to_string();
    const Project& p = loaded->project;
    ASSERT_TRUE(p.revision.has_value());
    const auto sum = orvo::test_support::run({"sha256sum", (dir / "project.json").string()});
    EXPECT_EQ(to_hex(*p.revision), sum.out.substr(0, 64));
    ASSERT_TRUE(p.dir != nullptr);
    struct stat st{};
    ASSERT_EQ(::fstat(loaded->screen.get(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(p.clicks->size(), 1u);
    // The speech starts 2 s into the microphone (plus espeak's own lead-in).
    ASSERT_TRUE(p.manifest.presenter.speech.has_value());
    ASSERT_FALSE(p.manifest.presenter.speech->get().empty());
    EXPECT_NEAR(p.manifest.presenter.speech->get().front().start.to_seconds(), 2.0, 0.2);
    ASSERT_FALSE(p.presenter_auto->empty());
    EXPECT_GE((*p.presenter_auto)[0].start, sec(2.4)) << "quiet only from 1.4 s after the click";

    // Stored speech is not computed again; without a camera none is computed.
    manifest.presenter.speech = Shared(std::vector<Trim>{});
    write();
    EXPECT_TRUE(Project::load(dir.path().c_str())->manifest.presenter.speech->get().empty());
    manifest.presenter.speech.reset();
    manifest.camera_clips.clear();
    manifest.camera.reset();
    write();
    EXPECT_FALSE(Project::load(dir.path().c_str())->manifest.presenter.speech.has_value());
}

TEST_F(Bundle, StepsFailInTheirOrder) {
    const std::string json_error = "invalid project.json: ";
    struct Case {
        const char* what;
        std::function<void(Bundle&)> breakage;
        std::string result;  // the whole message, or its start when it ends in ": "
    };
    const auto remove = [](Bundle& b, const char* name) { fs::remove(b.dir / name); };
    const Case cases[] = {
        {"no project.json", [&](Bundle& b) { remove(b, "project.json"); }, "reading project.json: "},
        {"bad JSON before a missing screen",
         [&](Bundle& b) {
             b.dir.write("project.json", "{");
             remove(b, "screen.mp4");
         },
         json_error},
        {"missing screen before bad telemetry",
         [&](Bundle& b) {
             remove(b, "screen.mp4");
             b.dir.write("telemetry.jsonl", "x\n");
         },
         "reading screen.mp4: "},
        {"missing telemetry", [&](Bundle& b) { remove(b, "telemetry.jsonl"); }, "reading telemetry.jsonl: "},
        {"bad telemetry before a missing screen part",
         [&](Bundle& b) {
             b.dir.write("telemetry.jsonl", "x\n");
             remove(b, "part.mp4");
         },
         "invalid telemetry event on line 1: "},
        {"zoom key before a missing screen part",
         [&](Bundle& b) {
             b.manifest.zoom = {ZoomKeyframe{false, sec(1), 2, ZoomTarget::click(sec(3))}};
             b.write();
             remove(b, "part.mp4");
         },
         "invalid project: zoom refers to a missing click"},
        {"screen part before the camera",
         [&](Bundle& b) {
             remove(b, "part.mp4");
             remove(b, "camera.mp4");
         },
         "reading part.mp4: "},
        {"camera before the camera clip",
         [&](Bundle& b) {
             remove(b, "camera.mp4");
             remove(b, "sub/clip.mp4");
         },
         "reading camera.mp4: "},
        {"camera clip before the audio",
         [&](Bundle& b) {
             remove(b, "sub/clip.mp4");
             remove(b, "microphone.wav");
         },
         "reading sub/clip.mp4: "},
        {"audio track", [&](Bundle& b) { remove(b, "music.wav"); }, "reading music.wav: "},
        {"a corrupt microphone still loads", [&](Bundle& b) { b.dir.write("microphone.wav", "RIFF"); }, "ok"},
    };
    for (const Case& c : cases) {
        SetUp();
        c.breakage(*this);
        const std::string got = load_result();
        if (c.result.ends_with(": ")) {
            EXPECT_TRUE(got.starts_with(c.result)) << c.what << ": " << got;
        } else {
            EXPECT_EQ(got, c.result) << c.what;
        }
    }
    EXPECT_TRUE(Project::load((dir / "nothing").c_str()).error().to_string().starts_with("reading project directory: "));
}

TEST_F(Bundle, MediaMustBeRegularFilesOfTheBundle) {
    orvo::test_support::TempDir outside;
    outside.write("elsewhere.mp4", dir.read("screen.mp4"));
    const std::string refused = "invalid project: bundle asset must be a regular file";
    struct Case {
        const char* what;
        std::function<void(Bundle&)> change;
    };
    const auto relink = [](Bundle& b, const char* name, const fs::path& target) {
        fs::remove(b.dir / name);
        fs::create_symlink(target, b.dir / name);
    };
    const Case cases[] = {
        {"screen links inside", [&](Bundle& b) { relink(b, "screen.mp4", "part.mp4"); }},
        {"camera links outside", [&](Bundle& b) { relink(b, "camera.mp4", outside / "elsewhere.mp4"); }},
        {"microphone links inside", [&](Bundle& b) { relink(b, "microphone.wav", "music.wav"); }},
        {"dangling link", [&](Bundle& b) { relink(b, "music.wav", "gone.wav"); }},
        {"through a linked folder leading outside",
         [&](Bundle& b) {
             fs::remove_all(b.dir / "sub");
             fs::create_symlink(outside.path(), b.dir / "sub");
             fs::copy_file(outside / "elsewhere.mp4", outside / "clip.mp4");
         }},
        {"a folder", [&](Bundle& b) {
             fs::remove(b.dir / "part.mp4");
             fs::create_directory(b.dir / "part.mp4");
         }},
        {"a pipe does not hang the load", [&](Bundle& b) {
             fs::remove(b.dir / "music.wav");
             ASSERT_EQ(::mkfifo((b.dir / "music.wav").c_str(), 0600), 0);
         }},
    };
    for (const Case& c : cases) {
        SetUp();
        c.change(*this);
        EXPECT_EQ(load_result(), refused) << c.what;
        std::error_code ec;
        fs::remove(outside / "clip.mp4", ec);
    }
}

TEST_F(Bundle, OpenAssetNames) {
    auto p = Project::load(dir.path().c_str());
    ASSERT_TRUE(p.has_value()) << p.error().to_string();
    for (const char* bad : {"../screen.mp4", "/tmp/screen.mp4", "screen.mov", "project.json", "a:b.mp4", "a\\b.mp4",
                            "sub//clip.mp4", "./screen.mp4", ""}) {
        auto f = p->open_asset(bad);
        ASSERT_FALSE(f.has_value()) << bad;
        EXPECT_EQ(f.error().invalid_message(), messages::media_filename) << bad;
    }
    EXPECT_TRUE(p->open_asset("sub/clip.mp4").has_value());
    EXPECT_TRUE(p->open_asset("microphone.wav").has_value());
    EXPECT_TRUE(p->open_asset("nothing.wav").error().to_string().starts_with("reading nothing.wav: "));
    EXPECT_TRUE(p->open_telemetry().has_value());

    auto text_only = Project::from_json(manifest.to_json(json::Layout::Compact).value(), "");
    ASSERT_TRUE(text_only.has_value());
    EXPECT_FALSE(text_only->revision.has_value());
    EXPECT_EQ(text_only->dir, nullptr);
    EXPECT_EQ(text_only->open_asset("screen.mp4").error().invalid_message(), messages::no_directory);
    EXPECT_EQ(text_only->open_telemetry().error().invalid_message(), messages::no_directory);
}

}  // namespace
}  // namespace orvo::core::timeline
