// The camera helper's client: the real orvo-camera with the simulated camera for the main
// paths, and shell stand-ins of the helper (in a "stand-in" folder) for the failures it
// must survive.

#include "stand_in_helper.hpp"
#include "orvo_capture/camera.hpp"
#include "orvo_capture/helper_command.hpp"
#include "orvo_platform/audio_input.hpp"
#include "orvo_platform/camera.hpp"
#include "orvo_platform/own_parts.hpp"
#include "orvo_test_support/run.hpp"
#include "orvo_test_support/scoped_env.hpp"
#include "orvo_test_support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

namespace {

using namespace orvo::capture;
using namespace orvo::capture::camera;
using orvo::test_support::ScopedEnv;
using orvo::test_support::TempDir;
using namespace std::chrono_literals;

std::string message(const std::expected<Camera, Error>& r) { return r ? "" : r.error().to_string(); }

// The stand-in orvo-camera's recordings.
class StandInHelper : public orvo::capture::testing::StandInHelperFolder {
protected:
    std::string movie() const { return dir.file("webcam.mp4"); }
    // The stand-in wrote its process id to "pid"; whether that process is gone (reaped).
    bool gone() const {
        const std::string text = dir.read("pid");
        if (text.empty()) return false;
        return ::kill(std::stoi(text), 0) == -1 && errno == ESRCH;
    }

    std::atomic<bool> cancel = false;
};

TEST(HelperCommand, BesideTheProgramThenTheInstalledTreesLibexecThenTheBuildsProgramsForTests) {
    orvo::test_support::TempDir t;
    const auto make = [&](const char* name) {
        std::filesystem::create_directories((t / name).parent_path());
        t.write(name, "#!/bin/sh\n");
    };
    make("build/bin/orvo-ink");
    make("usr/libexec/orvoplenk/orvo-ink");
    EXPECT_EQ(helper_path(t / "build/bin/orvoplenk", "orvo-ink"), t / "build/bin/orvo-ink");
    EXPECT_EQ(helper_path(t / "usr/bin/orvoplenk", "orvo-ink"), t / "usr/libexec/orvoplenk/orvo-ink");
    // A helper in neither place: a test program falls back on the build's programs.
    EXPECT_EQ(helper_path(t / "usr/bin/orvoplenk", "orvo-focus"), std::filesystem::path(ORVO_BUILD_BIN) / "orvo-focus");
    // Without that folder (an installed program), the installed place, where the helper is missing.
    const auto tests = orvo::platform::test_programs_folder();
    orvo::platform::set_test_programs_folder(std::nullopt);
    EXPECT_EQ(helper_path(t / "usr/bin/orvoplenk", "orvo-focus"), t / "usr/libexec/orvoplenk/orvo-focus");
    EXPECT_EQ(helper_path("/Applications/OrvoPlenk.app/Contents/MacOS/orvoplenk", "orvo-camera"),
              "/Applications/OrvoPlenk.app/Contents/libexec/orvoplenk/orvo-camera");
    orvo::platform::set_test_programs_folder(tests);
}

TEST(HelperCommand, CarriesTheCurrentLanguageWhateverTheParentHas) {
    ScopedEnv parent("ORVOPLENK_LANGUAGE", "de");
    auto uk = helper_command("orvo-region");
    ASSERT_TRUE(uk.has_value());
    EXPECT_EQ(uk->program, std::filesystem::path(ORVO_BUILD_BIN) / "orvo-region");
    EXPECT_EQ(uk->env, std::vector<std::string>{"ORVOPLENK_LANGUAGE=uk"});
    orvo::Language::activate(orvo::Language::English);
    auto en = helper_command("orvo-region");
    orvo::Language::activate(orvo::Language::Ukrainian);
    ASSERT_TRUE(en.has_value());
    EXPECT_EQ(en->env, std::vector<std::string>{"ORVOPLENK_LANGUAGE=en"});
}

// A place holds a helper only as a program that can be started; anything else is a missing
// helper, named with the place it was looked for, and the camera's start says so too.
TEST_F(StandInHelper, AHelperThatCannotBeStartedIsNamedWithWhereItWasLookedFor) {
    const std::string place = (dir / "stand-in" / "orvo-camera").string();
    const std::string uk =
        "Не знайдено допоміжної програми orvo-camera: її шукали тут: " + place + ". Установіть OrvoPlenk знову.";
    const std::string en = "The helper program orvo-camera is missing: it was looked for at " + place +
                           ". Install OrvoPlenk again.";
    struct Case {
        const char* what;
        std::function<void()> make;
        bool found;
    };
    const std::vector<Case> cases{
        {"nothing there", [] {}, false},
        {"a file without an execute bit", [&] { std::ofstream(place) << "#!/bin/sh\n"; }, false},
        {"a folder", [&] { std::filesystem::create_directory(place); }, false},
        {"a script", [&] { script("exit 0"); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(place);
        c.make();
        auto command = helper_command("orvo-camera");
        EXPECT_EQ(command.has_value(), c.found);
        if (c.found) continue;
        EXPECT_EQ(command.error().to_string(), uk);
        {
            const orvo::ThreadLanguage english(orvo::Language::English);
            EXPECT_EQ(helper_command("orvo-camera").error().to_string(), en);
        }
        EXPECT_EQ(message(Camera::start(movie(), std::nullopt, cancel)), uk);
    }
}

TEST(CameraClient, RealHelperRecordsTheSimulatedCameraAndReportsItsFirstFrame) {
    ScopedEnv simulated("ORVO_SIMULATED_DEVICES", "1");
    TempDir dir;
    std::atomic<bool> cancel = false;
    for (bool deadline : {false, true}) {
        SCOPED_TRACE(deadline ? "deadline" : "stop");
        const std::string movie = dir.file(deadline ? "deadline.mp4" : "stop.mp4");
        auto camera = Camera::start(movie, std::nullopt, cancel);
        ASSERT_TRUE(camera.has_value()) << message(camera);
        const std::int64_t start = orvo::platform::host_time_ns();
        const std::int64_t end = start + 1'200'000'000;
        ASSERT_TRUE(camera->begin(start, deadline ? std::optional(end) : std::nullopt).has_value());
        std::this_thread::sleep_until(std::chrono::steady_clock::now() + 1500ms);
        // With a deadline the helper has finished by itself; a closed input adds nothing.
        if (!deadline) {
            ASSERT_TRUE(camera->stop(end).has_value());
        }
        auto first = camera->finish();
        ASSERT_TRUE(first.has_value()) << first.error().to_string();
        EXPECT_LT(*first - start, 500'000'000);
        EXPECT_GE(*first - start, -500'000'000);
        const auto facts = orvo::test_support::run({"ffprobe", "-v", "error", "-show_entries", "stream=duration",
                                                    "-of", "csv=p=0", movie});
        EXPECT_NEAR(std::stod(facts.out), static_cast<double>(end - *first) / 1e9, 0.001);
        const auto frame = orvo::test_support::run(
            {"ffmpeg", "-v", "error", "-i", movie, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "gray", "-"});
        ASSERT_EQ(frame.out.size(), 640u * 480u);
        const auto stamp = orvo::platform::read_pattern_stamp(reinterpret_cast<const std::uint8_t*>(frame.out.data()),
                                                              640, 640, 480);
        ASSERT_TRUE(stamp.has_value());
        EXPECT_EQ(stamp->host_time_ns, *first);
        EXPECT_EQ(camera->begin(start, std::nullopt).error().to_string(), "Camera is closed");
    }
}

TEST(CameraClient, RealHelperRefusingAnUnknownCameraBeforeReady) {
    ScopedEnv simulated("ORVO_SIMULATED_DEVICES", "1");
    TempDir dir;
    std::atomic<bool> cancel = false;
    const auto camera = Camera::start(dir.file("webcam.mp4"), std::string("no-such-camera"), cancel);
    EXPECT_EQ(message(camera), "Помилка вебкамери. Не знайдено вебкамеру (немає пристрою камери).");
}

TEST(CameraClient, RealHelperListsCameras) {
    {
        ScopedEnv simulated("ORVO_SIMULATED_DEVICES", "1");
        auto list = cameras();
        ASSERT_TRUE(list.has_value()) << list.error().to_string();
        ASSERT_FALSE(list->empty());
        EXPECT_EQ(list->back(), (CameraEntry{"simulated:test-pattern", "Simulated camera (test pattern)"}));
    }
    ScopedEnv none("ORVO_SIMULATED_DEVICES", "0");
    auto list = cameras();
    ASSERT_TRUE(list.has_value());
    EXPECT_EQ(list->size(), orvo::platform::list_cameras().size());
}

TEST_F(StandInHelper, ReadinessMustBeExactlyReady) {
    struct Row {
        std::string line;
        std::string error;  // empty: accepted
    };
    const Row rows[] = {{"ready", ""},
                        {"ready ", "Invalid camera readiness response"},
                        {"Ready", "Invalid camera readiness response"},
                        {" ready", "Invalid camera readiness response"},
                        {"starting", "Invalid camera readiness response"}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.line);
        dir.write("line", r.line + "\n");
        script("echo $$ > \"$D/pid\"\ncat \"$D/line\"\nexec sleep 30");
        {
            const auto camera = Camera::start(movie(), std::nullopt, cancel);
            EXPECT_EQ(message(camera), r.error);
        }
        EXPECT_TRUE(gone());
    }
}

TEST_F(StandInHelper, DeathBeforeReadyGivesItsTrimmedErrorText) {
    struct Row {
        std::string err;  // what the stand-in writes to standard error
        std::string message;
    };
    const std::string long_ascii(5000, 'x');
    std::string cut = "a";
    for (int i = 0; i < 2048; ++i) cut += "ї";  // 4,097 bytes: the limit falls inside the last letter
    const Row rows[] = {
        {"  Камера зайнята.  \n", "Помилка вебкамери. Камера зайнята."},
        {"", "Помилка вебкамери. "},
        {long_ascii, "Помилка вебкамери. " + long_ascii.substr(0, 4096)},
        {cut, "Помилка вебкамери. " + cut.substr(0, 4095)},
        {"ok \xFF\xFE bad", "Помилка вебкамери. "},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.err.size());
        dir.write("err", r.err);
        script("cat \"$D/err\" >&2\nexit 1");
        EXPECT_EQ(message(Camera::start(movie(), std::nullopt, cancel)), r.message);
    }
}

TEST_F(StandInHelper, StopWrittenOnceAndTheFirstFrameLine) {
    struct Row {
        std::optional<std::string> line;  // none: the stand-in prints nothing after "ready"
        std::optional<std::int64_t> time;
        std::string error;
    };
    const Row rows[] = {
        {"1234", 1234, ""},
        {"+42", 42, ""},
        {"-42", -42, ""},
        {"9223372036854775807", INT64_MAX, ""},
        {"9223372036854775808", std::nullopt, "Invalid camera timestamp"},
        {" 42", std::nullopt, "Invalid camera timestamp"},
        {"42 ", std::nullopt, "Invalid camera timestamp"},
        {"", std::nullopt, "Invalid camera timestamp"},
        {std::nullopt, std::nullopt, "Missing first camera frame"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.line.value_or("(none)"));
        std::filesystem::remove(dir / "line");
        if (r.line) dir.write("line", *r.line + "\n");
        script("echo ready\ncat > \"$D/commands\"\n[ -f \"$D/line\" ] && cat \"$D/line\"\nexit 0");
        auto camera = Camera::start(movie(), std::nullopt, cancel);
        ASSERT_TRUE(camera.has_value()) << message(camera);
        ASSERT_TRUE(camera->begin(5, std::nullopt).has_value());
        ASSERT_TRUE(camera->begin(6, 9).has_value());
        ASSERT_TRUE(camera->stop(7).has_value());
        ASSERT_TRUE(camera->stop(8).has_value());
        EXPECT_EQ(camera->begin(10, std::nullopt).error().to_string(), "Camera is closed");
        const auto first = camera->finish();
        EXPECT_EQ(dir.read("commands"), "start 5\nstart 6 9\nstop 7\n");
        if (r.time) {
            ASSERT_TRUE(first.has_value()) << first.error().to_string();
            EXPECT_EQ(*first, *r.time);
        } else {
            ASSERT_FALSE(first.has_value());
            EXPECT_EQ(first.error().to_string(), r.error);
        }
    }
}

TEST_F(StandInHelper, FailureAtTheEndGivesTheErrorText) {
    script("echo ready\ncat > /dev/null\necho 'Помилка завершення запису камери.' >&2\nexit 1");
    auto camera = Camera::start(movie(), std::nullopt, cancel);
    ASSERT_TRUE(camera.has_value()) << message(camera);
    ASSERT_TRUE(camera->stop(1).has_value());
    const auto first = camera->finish();
    ASSERT_FALSE(first.has_value());
    EXPECT_EQ(first.error().to_string(), "Помилка вебкамери. Помилка завершення запису камери.");
}

TEST_F(StandInHelper, CancelDuringTheReadinessWaitReapsTheHelper) {
    script("echo $$ > \"$D/pid\"\nexec sleep 30");
    cancel.store(true);
    EXPECT_EQ(message(Camera::start(movie(), std::nullopt, cancel)), "Підготовку камери скасовано");
    EXPECT_TRUE(gone());
}

TEST_F(StandInHelper, ReadinessAndFinishLimitsReapTheHelper) {
    script("echo $$ > \"$D/pid\"\nexec sleep 30");
    const CameraLimits limits{300ms, 300ms};
    EXPECT_EQ(message(Camera::start(movie(), std::nullopt, cancel, nullptr, limits)),
              "Вебкамера не готова. Перевірте, чи може ваш користувач відкрити пристрій камери (група video).");
    EXPECT_TRUE(gone());

    // Ready, then deaf to the end of its input.
    std::filesystem::remove(dir / "pid");
    script("echo $$ > \"$D/pid\"\necho ready\nexec sleep 30");
    {
        auto camera = Camera::start(movie(), std::nullopt, cancel, nullptr, limits);
        ASSERT_TRUE(camera.has_value()) << message(camera);
        ASSERT_TRUE(camera->stop(1).has_value());
        const auto first = camera->finish();
        ASSERT_FALSE(first.has_value());
        EXPECT_EQ(first.error().to_string(), "Вебкамера не завершила запис");
        EXPECT_FALSE(gone());
    }
    EXPECT_TRUE(gone());
}

TEST_F(StandInHelper, CameraListFailuresAndTheHelpersLanguage) {
    struct Row {
        std::string body;
        std::optional<std::vector<CameraEntry>> list;
        std::string error;  // a prefix of the message
    };
    const std::vector<Row> rows = {
        {"printf '[[\"%s\",\"Камера\"]]' \"$ORVOPLENK_LANGUAGE\"", std::vector<CameraEntry>{{"uk", "Камера"}}, ""},
        {"printf '[]'", std::vector<CameraEntry>{}, ""},
        {"echo broken >&2\nexit 1", std::nullopt, "Не вдалося отримати список камер"},
        {"printf '[[\"a\"]]'", std::nullopt, "expected an array of [id, name] string pairs at line 1 column 2"},
        {"printf '[[\"a\",1]]'", std::nullopt, "expected an array of [id, name] string pairs"},
        {"printf '{\"a\":1}'", std::nullopt, "expected an array of [id, name] string pairs at line 1 column 1"},
        {"printf 'not json'", std::nullopt, ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.body);
        script(r.body);
        const auto list = cameras();
        if (r.list) {
            ASSERT_TRUE(list.has_value()) << list.error().to_string();
            EXPECT_EQ(*list, *r.list);
        } else {
            ASSERT_FALSE(list.has_value());
            EXPECT_FALSE(list.error().to_string().empty());
            EXPECT_TRUE(list.error().to_string().starts_with(r.error)) << list.error().to_string();
        }
    }
}

}  // namespace
