// Whole takes on Xvfb (2560 x 1440, openbox) with a private PulseAudio
// server: what a take refuses and leaves behind, the movie's size, a covered
// window, the pointer in the movie, and the notes of a silent sound source.

#include "take_fixture.hpp"

#include "orvo_test_support/free_port.hpp"

#include <fstream>
#include <memory>

namespace {

using namespace orvo;
using namespace orvo::capture;
using namespace orvo::capture::take_testing;

TEST(Take, RefusedTakesLeaveNothingBehind) {
    ts::Scene scene = start_scene({scene_window("300,300,200,150", "Hidden")});
    const std::uint32_t hidden = scene.windows().at(0);
    client("xdotool", {"windowunmap", "--sync", std::to_string(hidden)});

    ts::TempDir dir;
    fs::create_directories(dir / "taken.orvoplenk");
    Devices bad_zoom = plain_options();
    bad_zoom.auto_zoom.max_scale_percent = 50;
    Devices same_keys = plain_options();
    same_keys.gesture_keys.marker = same_keys.gesture_keys.draw;
    same_keys.live_ink = false;
    struct Case {
        std::string folder;
        TakeRun run;
        std::string message;
    };
    const Case cases[] = {
        {"take.orvo", {}, "expected a .orvoplenk output directory"},
        {"taken.orvoplenk", {}, "output project already exists: " + (dir / "taken.orvoplenk").string()},
        {"zero.orvoplenk", {.time_left = TimeLeft{0, 0}}, "duration must be positive"},
        {"zoom.orvoplenk", {.options = bad_zoom}, bad_zoom.auto_zoom.validate().error().to_string()},
        {"keys.orvoplenk", {.options = same_keys}, "conflicting drawing modifiers"},
        {"unmapped.orvoplenk", {.target = {CaptureTarget::Window{hidden}}}, "selected window is no longer visible"},
        {"canceled.orvoplenk", {.canceled = true}, "Підготовку запису скасовано"},
    };
    for (const Case& c : cases) {
        auto result = record(dir / c.folder, c.run);
        ASSERT_FALSE(result.has_value()) << c.folder;
        EXPECT_EQ(result.error().chain(), c.message) << c.folder;
        EXPECT_EQ(entries(dir.path()), std::set<std::string>{"taken.orvoplenk"}) << c.folder;
    }
}

TEST(Take, APublishedTakeHoldsItsFilesOnlyAndLoads) {
    ts::TempDir dir;
    auto result = record(dir / "take.orvoplenk", {.time_left = TimeLeft{2, 0}});
    ASSERT_TRUE(result.has_value()) << result.error().chain();
    EXPECT_EQ(result->duration, Tick{2 * Tick::TICKS_PER_SECOND});  // exactly the limit
    EXPECT_EQ(entries(dir.path()), std::set<std::string>{"take.orvoplenk"});
    EXPECT_EQ(entries(dir / "take.orvoplenk"), (std::set<std::string>{"project.json", "screen.mp4", "telemetry.jsonl"}));
    auto project = core::timeline::Project::load((dir / "take.orvoplenk").c_str());
    ASSERT_TRUE(project.has_value()) << project.error().to_string();
    const std::string telemetry = dir.read("take.orvoplenk/telemetry.jsonl");
    EXPECT_EQ(result->events, static_cast<std::size_t>(std::count(telemetry.begin(), telemetry.end(), '\n')));
}

TEST(Take, TheMovieSizeFollowsTheQuality) {
    struct Case {
        core::CaptureQuality quality;
        int width, height;
    };
    for (const Case& c : {Case{core::CaptureQuality::standard, 1920, 1080}, Case{core::CaptureQuality::retina, 2560, 1440},
                          Case{core::CaptureQuality::retina60, 2560, 1440}}) {
        ts::TempDir dir;
        TakeRun run;
        run.options.quality = c.quality;
        auto result = record(dir / "take.orvoplenk", run);
        ASSERT_TRUE(result.has_value()) << result.error().chain();
        const Probe p = probe(dir / "take.orvoplenk" / "screen.mp4");
        EXPECT_EQ(p.width, c.width);
        EXPECT_EQ(p.height, c.height);
        auto project = core::timeline::Project::load((dir / "take.orvoplenk").c_str());
        ASSERT_TRUE(project.has_value());
        EXPECT_EQ(project->manifest.render_fps->value, c.quality == core::CaptureQuality::retina60 ? 60 : 30);
    }
}

TEST(Take, ACoveredWindowIsRecordedWithItsOwnContent) {
    ts::Scene scene = start_scene({scene_window("400,300,640,480", "Covered", "E03030,30C040,3050E0,E0D030")});
    const std::uint32_t window = scene.windows().at(0);
    auto cover = ts::OwnWindow::open(300, 200, 900, 700, 0xFF00FF, "Cover", true);
    ASSERT_TRUE(cover.has_value()) << cover.error();
    std::this_thread::sleep_for(300ms);

    ts::TempDir dir;
    auto result = record(dir / "take.orvoplenk", {.target = {CaptureTarget::Window{window}}});
    ASSERT_TRUE(result.has_value()) << result.error().chain();
    const Picture p = picture(dir / "take.orvoplenk" / "screen.mp4");
    ASSERT_GT(p.width, 0);
    const int qx = p.width / 4, qy = p.height / 4;
    EXPECT_TRUE(near(p.at(qx, qy), 0xE03030));
    EXPECT_TRUE(near(p.at(3 * qx, qy), 0x30C040));
    EXPECT_TRUE(near(p.at(qx, 3 * qy), 0x3050E0));
    EXPECT_TRUE(near(p.at(3 * qx, 3 * qy), 0xE0D030));
}

// The pointer over a grey window, at (1000, 600) of the screen: (750, 450) of a standard movie.
class PointerInTheMovie : public ::testing::Test {
protected:
    void SetUp() override { client("xdotool", {"mousemove", "--sync", "1000", "600"}); }
    // The system pointer's pixels near its place in the movie.
    int pointer_pixels(const fs::path& movie) {
        const Picture p = picture(movie);
        return p.width == 0 ? -1 : pixels_unlike(p, 750, 450, 24, 0x808080);
    }

    ts::Scene scene = start_scene({scene_window("600,300,1000,700", "Grey", "808080,808080,808080,808080")});
    ts::TempDir dir;
};

TEST_F(PointerInTheMovie, WithInputMonitoringThePointerIsLeftToTheTelemetry) {
    auto result = record(dir / "take.orvoplenk", {});
    ASSERT_TRUE(result.has_value()) << result.error().chain();
    EXPECT_TRUE(result->notes.empty());
    EXPECT_GE(result->events, 1u);
    EXPECT_EQ(pointer_pixels(dir / "take.orvoplenk" / "screen.mp4"), 0);
}

TEST_F(PointerInTheMovie, SimulatedInputMonitoringNotGrantedShowsTheSystemPointerWithItsNote) {
    ts::ScopedEnv simulated(platform::simulated::kVariable, std::string(platform::simulated::kInputMonitoringNotGranted));
    auto result = record(dir / "take.orvoplenk", {});
    ASSERT_TRUE(result.has_value()) << result.error().chain();
    EXPECT_EQ(result->notes, std::vector<std::string>{
        "Відео збережено із системним курсором. Для автоматичних зумів сервер дисплея має дозволити OrvoPlenk читати "
        "події введення (у Wayland додайте свого користувача до групи input)."});
    EXPECT_EQ(result->events, 0u);
    EXPECT_GT(pointer_pixels(dir / "take.orvoplenk" / "screen.mp4"), 20);
}

TEST_F(PointerInTheMovie, ASimulatedFailingTapSwitchesThePointerOnWithTheSameNote) {
    ts::ScopedEnv simulated(platform::simulated::kVariable, std::string(platform::simulated::kInputTapFails));
    auto result = record(dir / "take.orvoplenk", {});
    ASSERT_TRUE(result.has_value()) << result.error().chain();
    ASSERT_EQ(result->notes.size(), 1u);
    EXPECT_EQ(result->notes[0].rfind("Відео збережено із системним курсором.", 0), 0u);
    EXPECT_GT(pointer_pixels(dir / "take.orvoplenk" / "screen.mp4"), 20);
}

// Three seconds: a busy moment of the machine (a stall of a few frames) is not a tenth of them.
TEST(TakeSound, SystemAudioBecomesATrackOfTheTake) {
    ts::TempDir dir;
    TakeRun run;
    run.time_left = TimeLeft{3, 0};
    run.options.system_audio = true;
    auto result = record(dir / "take.orvoplenk", run);
    ASSERT_TRUE(result.has_value()) << result.error().chain();
    EXPECT_TRUE(result->notes.empty()) << testing::PrintToString(result->notes) << "\n"
                                       << platform::counter_lines(result->stream) << "movie written "
                                       << result->movie.written << ", refused " << result->movie.dropped;
    EXPECT_TRUE(fs::exists(dir / "take.orvoplenk" / "system.wav"));
    auto project = core::timeline::Project::load((dir / "take.orvoplenk").c_str());
    ASSERT_TRUE(project.has_value());
    ASSERT_EQ(project->manifest.audio.size(), 1u);
    EXPECT_EQ(project->manifest.audio[0].asset, "system.wav");
    EXPECT_EQ(project->manifest.audio[0].name, "Системний звук");
}

TEST(TakeSound, ASuspendedSinkGivesTheNoSamplesNoteAfterThePointerNoteAndNoTrack) {
    ASSERT_TRUE(pulse->pactl({"suspend-sink", "orvo_test_sink", "1"}).has_value());
    ts::ScopedEnv simulated(platform::simulated::kVariable, std::string(platform::simulated::kInputMonitoringNotGranted));
    ts::TempDir dir;
    TakeRun run;
    run.options.system_audio = true;
    auto result = record(dir / "take.orvoplenk", run);
    ASSERT_TRUE(pulse->pactl({"suspend-sink", "orvo_test_sink", "0"}).has_value());
    ASSERT_TRUE(result.has_value()) << result.error().chain();
    ASSERT_EQ(result->notes.size(), 2u);
    EXPECT_EQ(result->notes[0].rfind("Відео збережено із системним курсором.", 0), 0u);
    EXPECT_EQ(result->notes[1], "Від вибраного аудіопристрою не надійшли семпли. Перевірте джерело у звуковому сервері (PulseAudio або PipeWire).");
    EXPECT_EQ(entries(dir / "take.orvoplenk"), (std::set<std::string>{"project.json", "screen.mp4", "telemetry.jsonl"}));
    auto project = core::timeline::Project::load((dir / "take.orvoplenk").c_str());
    ASSERT_TRUE(project.has_value());
    EXPECT_TRUE(project->manifest.audio.empty());
}

// A sound file that reaches its size limit (lowered here to six seconds of 48 kHz stereo, so
// that the take's start, which waits up to three seconds for the suspended sink's system sound,
// still falls well inside it on a slow, instrumented build) keeps its sound up to there; the
// take's note follows the audio notes.
TEST(TakeSound, TheSizeLimitNoteFollowsTheAudioNotes) {
    ASSERT_TRUE(pulse->pactl({"suspend-sink", "orvo_test_sink", "1"}).has_value());
    ts::ScopedEnv simulated(platform::simulated::kVariable, std::string(platform::simulated::kInputMonitoringNotGranted));
    ts::TempDir dir;
    TakeRun run;
    run.time_left = TimeLeft{5, 0};
    run.options.system_audio = true;
    run.options.microphone = true;
    run.options.microphone_id = "orvo_test_mic";
    run.limits.audio.data_bytes = 6 * 48'000 * 4;
    auto result = record(dir / "take.orvoplenk", run);
    ASSERT_TRUE(pulse->pactl({"suspend-sink", "orvo_test_sink", "0"}).has_value());
    ASSERT_TRUE(result.has_value()) << result.error().chain();
    ASSERT_EQ(result->notes.size(), 3u);
    EXPECT_EQ(result->notes[0].rfind("Відео збережено із системним курсором.", 0), 0u);
    EXPECT_EQ(result->notes[1], "Від вибраного аудіопристрою не надійшли семпли. Перевірте джерело у звуковому сервері (PulseAudio або PipeWire).");
    EXPECT_EQ(result->notes[2], "Звуковий запис досяг межі розміру; подальший звук не збережено.");
    auto frames = ts::run({"soxi", "-s", (dir / "take.orvoplenk" / "microphone.wav").string()});
    EXPECT_EQ(frames.out, "288000\n");
    auto project = core::timeline::Project::load((dir / "take.orvoplenk").c_str());
    ASSERT_TRUE(project.has_value()) << project.error().to_string();
    ASSERT_EQ(project->manifest.audio.size(), 1u);
    EXPECT_EQ(project->manifest.audio[0].asset, "microphone.wav");
}

TEST(TakeSound, TheMicrophoneTrackBoundsTheKeptInterval) {
    ts::TempDir dir;
    TakeRun run;
    run.options.microphone = true;
    auto result = record(dir / "take.orvoplenk", run);
    ASSERT_TRUE(result.has_value()) << result.error().chain();
    auto project = core::timeline::Project::load((dir / "take.orvoplenk").c_str());
    ASSERT_TRUE(project.has_value());
    const auto& m = project->manifest;
    ASSERT_EQ(m.audio.size(), 1u);
    EXPECT_EQ(m.audio[0].asset, "microphone.wav");
    const Tick start = m.trim ? m.trim->start : Tick{0};
    const Tick end = m.trim ? m.trim->end : m.duration;
    EXPECT_GE(start, m.audio[0].at);
    EXPECT_LE(end, m.audio[0].at + m.audio[0].length);
    EXPECT_EQ(result->duration, end - start);
}

TEST(TakeSound, AMicrophoneThatDeliversNothingNeverLetsTheTakeStart) {
    ASSERT_TRUE(pulse->pactl({"suspend-source", "orvo_test_mic", "1"}).has_value());
    ts::TempDir dir;
    TakeRun run;
    run.options.microphone = true;
    auto result = record(dir / "take.orvoplenk", run);
    ASSERT_TRUE(pulse->pactl({"suspend-source", "orvo_test_mic", "0"}).has_value());
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().to_string(), "Немає перших семплів від вибраного екрана або мікрофона");
    EXPECT_TRUE(entries(dir.path()).empty());
}

// A sound server that cannot be used gives one text for its cause, the same for the microphone,
// the system audio and both, in the current language (the camera helper, which checks the
// microphone, hears of it through ORVOPLENK_LANGUAGE); the take leaves nothing behind.
TEST(TakeSound, EachSoundServerCauseHasOneTextForEverySoundInEitherLanguage) {
    ts::TempDir dir;
    // The shared server also listens on TCP, where a client must show its cookie.
    const int port = ts::free_loopback_port();
    ASSERT_GT(port, 0);
    auto module = pulse->pactl({"load-module", "module-native-protocol-tcp", "listen=127.0.0.1", "auth-anonymous=0",
                                "port=" + std::to_string(port)});
    ASSERT_TRUE(module.has_value()) << module.error();
    const std::string wrong_cookie = (dir / "cookie").string();
    std::ofstream(wrong_cookie) << std::string(256, 'x');
    struct Cause {
        const char* name;
        std::vector<std::pair<const char*, std::string>> env;
        std::string uk, en;
    };
    const Cause causes[] = {
        {"no server",
         {{"PULSE_SERVER", "unix:" + (dir / "none" / "native").string()}},
         "Звуковий сервер не працює. Запустіть PulseAudio або PipeWire (наприклад, systemctl --user start pipewire-pulse "
         "або pulseaudio --start) і почніть запис знову.",
         "The sound server isn’t running. Start PulseAudio or PipeWire (for example systemctl --user start "
         "pipewire-pulse, or pulseaudio --start), then record again."},
        {"refused",
         {{"PULSE_SERVER", "tcp:127.0.0.1:" + std::to_string(port)}, {"PULSE_COOKIE", wrong_cookie}},
         "Звуковий сервер не дозволив OrvoPlenk під’єднатися. Записуйте від імені користувача, для якого працює сервер, "
         "і перевірте, що його ключ доступу (~/.config/pulse/cookie) той самий, що й у сервера.",
         "The sound server refused OrvoPlenk’s connection. Record as the user the server runs for, and check that its "
         "access cookie (~/.config/pulse/cookie) is the server’s own."},
    };
    for (const Cause& cause : causes) {
        std::vector<std::unique_ptr<ts::ScopedEnv>> env;
        for (const auto& [name, value] : cause.env) env.push_back(std::make_unique<ts::ScopedEnv>(name, value));
        for (const Language language : {Language::Ukrainian, Language::English}) {
            Language::activate(language);
            for (const auto& [microphone, system] : {std::pair{true, false}, {false, true}, {true, true}}) {
                SCOPED_TRACE(std::string(cause.name) + " " + std::string(language.code()) + (microphone ? " microphone" : "") +
                             (system ? " system" : ""));
                TakeRun run;
                run.options.microphone = microphone;
                run.options.system_audio = system;
                auto result = record(dir / "take.orvoplenk", run);
                ASSERT_FALSE(result.has_value());
                // The microphone is checked by the camera helper, whose one line comes with its line end.
                EXPECT_EQ(result.error().chain(), (language == Language::English ? cause.en : cause.uk) + (microphone ? "\n" : ""));
                EXPECT_EQ(entries(dir.path()), (std::set<std::string>{"cookie"}));
            }
        }
        Language::activate(Language::Ukrainian);
    }
    EXPECT_TRUE(pulse->pactl({"unload-module", module->substr(0, module->find_first_of("\r\n"))}).has_value());
}

}  // namespace
