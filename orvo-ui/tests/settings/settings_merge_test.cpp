// Saving settings: the three-way merge, the dialog's save with its apply
// step, remembering the recording options, and saves of several processes
// under the lock, interrupted or not.

#include "orvo_ui/settings/defaults.hpp"
#include "orvo_ui/settings/settings_json.hpp"
#include "orvo_platform/process.hpp"
#include "orvo_test_support/run.hpp"
#include "orvo_test_support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace orvo::ui;
using namespace std::chrono_literals;
namespace json = orvo::core::json;
using orvo::test_support::TempDir;

json::Value parse(std::string_view text) { return json::parse(text).value(); }

TEST(Merge, Rules) {
    struct Case {
        const char* before;
        const char* after;
        const char* target;
        const char* merged;
    };
    const Case cases[] = {
        // Unchanged keys keep whatever the file has now.
        {R"({"a":1,"b":2})", R"({"a":1,"b":3})", R"({"a":9,"b":2,"c":0})", R"({"a":9,"b":3,"c":0})"},
        // A key this editor removed is removed from the file.
        {R"({"a":1,"b":2})", R"({"a":1})", R"({"a":1,"b":5})", R"({"a":1})"},
        // A changed key the file lacks is added.
        {R"({})", R"({"n":true})", R"({"m":false})", R"({"m":false,"n":true})"},
        // Nested keys merge member by member, at every depth.
        {R"({"capture":{"devices":{"auto_zoom":{"max_scale_percent":200,"mouse_hold_ms":2000}}}})",
         R"({"capture":{"devices":{"auto_zoom":{"max_scale_percent":300,"mouse_hold_ms":2000}}}})",
         R"({"capture":{"devices":{"auto_zoom":{"max_scale_percent":200,"mouse_hold_ms":900}}}})",
         R"({"capture":{"devices":{"auto_zoom":{"max_scale_percent":300,"mouse_hold_ms":900}}}})"},
        // Other objects are replaced whole.
        {R"({"gesture_keys":{"draw":"option","arrow":"command"}})", R"({"gesture_keys":{"draw":"shift","arrow":"command"}})",
         R"({"gesture_keys":{"draw":"option","arrow":"control"}})", R"({"gesture_keys":{"draw":"shift","arrow":"command"}})"},
        // A nested key whose file value is no object is replaced.
        {R"({"options":{"a":1}})", R"({"options":{"a":2}})", R"({"options":null})", R"({"options":{"a":2}})"},
        // Both changed one plain key: this editor's value wins.
        {R"({"start_delay":0})", R"({"start_delay":5})", R"({"start_delay":3})", R"({"start_delay":5})"},
    };
    for (const auto& c : cases) {
        json::Value target = parse(c.target);
        merge_changes::apply(parse(c.before), parse(c.after), target);
        EXPECT_EQ(json::write(target).value(), c.merged) << c.after;
    }
}

class Saving : public ::testing::Test {
protected:
    void SetUp() override { orvo::Language::activate(orvo::Language::English); }
    void TearDown() override { orvo::Language::activate(orvo::Language::Ukrainian); }
    std::filesystem::path path() const { return dir / "settings.json"; }
    static std::expected<void, orvo::core::AppError> accept(const Defaults&) { return {}; }
    std::string sha256() const {
        auto r = orvo::test_support::run({"sha256sum", path().string()});
        EXPECT_TRUE(r.ok());
        return r.out.substr(0, 64);
    }
    TempDir dir;
};

TEST_F(Saving, TheMergeTableOfTwoEditors) {
    const Defaults start;  // what both editors read when they started
    ASSERT_TRUE(start.persist(path()).has_value());

    // Editor B's recording changes the mode, adds a binding and a gesture key.
    Defaults b = start;
    b.capture.recording.mode = capture_setup::Mode::window;
    b.shortcuts.commands[Action::mcp] = Chord{9, tk::Key::M};
    b.capture.recording.devices.auto_zoom.typing_hold_ms = 1000;
    b.capture.recording.devices.gesture_keys.arrow = GestureKey::control;
    ASSERT_TRUE(b.save_applying(path(), start, accept).has_value());

    // Editor A, still on its old baseline, changes the export folder, one
    // binding, one field of automatic zoom and the drawing key.
    Defaults a = start;
    a.export_.folder = "/srv/exports";
    a.shortcuts.commands[Action::save] = Chord{9, tk::Key::S};
    a.capture.recording.devices.auto_zoom.max_scale_percent = 300;
    a.capture.recording.devices.gesture_keys.draw = GestureKey::control;
    a.capture.recording.devices.gesture_keys.arrow = GestureKey::command;
    std::optional<Defaults> applied;
    auto saved = a.save_applying(path(), start, [&](const Defaults& d) -> std::expected<void, orvo::core::AppError> {
        applied = d;
        return {};
    });
    ASSERT_TRUE(saved.has_value()) << saved.error().text();
    EXPECT_EQ(applied, *saved);
    const auto file = Defaults::read(path()).value();
    EXPECT_EQ(file, *saved);
    EXPECT_EQ(file.export_.folder, std::filesystem::path("/srv/exports"));
    EXPECT_EQ(file.capture.recording.mode, capture_setup::Mode::window);
    EXPECT_EQ(file.shortcuts.get(Action::save), (Chord{9, tk::Key::S}));
    EXPECT_EQ(file.shortcuts.get(Action::mcp), (Chord{9, tk::Key::M}));
    EXPECT_EQ(file.capture.recording.devices.auto_zoom.max_scale_percent, 300);
    EXPECT_EQ(file.capture.recording.devices.auto_zoom.typing_hold_ms, 1000);
    // gesture_keys is replaced whole: A's object, B's arrow key gone.
    EXPECT_EQ(file.capture.recording.devices.gesture_keys.draw, GestureKey::control);
    EXPECT_EQ(file.capture.recording.devices.gesture_keys.arrow, GestureKey::command);

    // A takes the saved value as its baseline and removes its override; the
    // entry leaves the file, B's entry stays.
    Defaults a2 = *saved;
    a2.shortcuts.commands.erase(Action::save);
    ASSERT_TRUE(a2.save_applying(path(), *saved, accept).has_value());
    const auto after = Defaults::read(path()).value();
    EXPECT_FALSE(after.shortcuts.commands.contains(Action::save));
    EXPECT_TRUE(after.shortcuts.commands.contains(Action::mcp));
}

TEST_F(Saving, BothChangeTheStartDelayAndTheLastSaverWins) {
    const Defaults start;
    Defaults a = start, b = start;
    a.capture.recording.start_delay = 3;
    b.capture.recording.start_delay = 10;
    ASSERT_TRUE(a.save_applying(path(), start, accept).has_value());
    ASSERT_TRUE(b.save_applying(path(), start, accept).has_value());
    EXPECT_EQ(Defaults::read(path())->capture.recording.start_delay, 10U);
}

TEST_F(Saving, AFailingApplyLeavesTheFileByteIdentical) {
    Defaults start;
    start.capture.recording.limit = 60;
    ASSERT_TRUE(start.persist(path()).has_value());
    const std::string before = sha256();
    Defaults edited = start;
    edited.shortcuts.commands[Action::toggle] = Chord{3, tk::Key::R};
    auto r = edited.save_applying(path(), start, [](const Defaults&) -> std::expected<void, orvo::core::AppError> {
        return std::unexpected(orvo::core::AppError{"the record shortcut is taken", {}});
    });
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message, "the record shortcut is taken");
    EXPECT_EQ(sha256(), before);
}

TEST_F(Saving, InvalidFileOrEditBlocksTheSaveAndNothingIsWritten) {
    dir.write("settings.json", R"({"capture": {"limit": 7}})");
    const std::string before = sha256();
    int applied = 0;
    auto count = [&](const Defaults&) -> std::expected<void, orvo::core::AppError> {
        ++applied;
        return {};
    };
    auto r = Defaults{}.save_applying(path(), Defaults{}, count);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message, "Could not read the recording and export settings.");
    std::filesystem::remove(path());
    Defaults bad;
    bad.capture.recording.start_delay = 90;
    EXPECT_FALSE(bad.save_applying(path(), Defaults{}, count).has_value());
    EXPECT_EQ(applied, 0);
    EXPECT_FALSE(std::filesystem::exists(path()));
    dir.write("settings.json", before);
}

TEST_F(Saving, AFailingWritePutsTheBaselineBackIntoEffect) {
    const auto folder = dir / "OrvoPlenk";
    const auto file = folder / "settings.json";
    Defaults baseline;
    Defaults edited = baseline;
    edited.mini_self_view = true;
    std::vector<Defaults> applied;
    auto r = edited.save_applying(file, baseline, [&](const Defaults& d) -> std::expected<void, orvo::core::AppError> {
        applied.push_back(d);
        // The folder disappears between the check and the write, as when the disk goes away.
        if (applied.size() == 1) std::filesystem::remove_all(folder);
        return {};
    });
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message, "Could not save settings.");
    ASSERT_EQ(applied.size(), 2U);
    EXPECT_TRUE(applied[0].mini_self_view);
    EXPECT_EQ(applied[1], baseline);

    // When putting the baseline back fails too, that error is the result.
    int calls = 0;
    auto twice = edited.save_applying(file, baseline, [&](const Defaults&) -> std::expected<void, orvo::core::AppError> {
        if (++calls == 1) {
            std::filesystem::remove_all(folder);
            return {};
        }
        return std::unexpected(orvo::core::AppError{"menu could not be restored", {}});
    });
    ASSERT_FALSE(twice.has_value());
    EXPECT_EQ(twice.error().message, "menu could not be restored");
}

TEST_F(Saving, RememberingUnchangedOptionsLeavesTheFileUntouched) {
    Defaults d;
    d.capture.recording.mode = capture_setup::Mode::region;
    ASSERT_TRUE(d.persist(path()).has_value());
    struct stat before {};
    ASSERT_EQ(::stat(path().c_str(), &before), 0);
    std::this_thread::sleep_for(20ms);  // a rewrite would show a later modification time
    RecordingOptions remembered = d.capture.recording;
    const RecordingOptions next = remembered;
    ASSERT_TRUE(Defaults::remember_recording_at(path(), remembered, next).has_value());
    struct stat after {};
    ASSERT_EQ(::stat(path().c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_FALSE(std::filesystem::exists(dir / ".settings.lock"));
}

TEST_F(Saving, RememberingMergesTheRecordingOptionsOnly) {
    RecordingOptions remembered;  // this editor's options since it started
    // Meanwhile another editor set an export folder, a start delay and the camera.
    Defaults other;
    other.export_.folder = "/srv/exports";
    other.capture.recording.start_delay = 5;
    other.capture.recording.devices.camera_id = "video0";
    ASSERT_TRUE(other.persist(path()).has_value());

    RecordingOptions next = remembered;
    next.mode = capture_setup::Mode::window;
    next.sources.window = orvo::capture::SourceKey::window({12, 400, "org.example.Notes"});
    next.devices.microphone_id = "usb-mic";
    next.recording_self_view = true;
    ASSERT_TRUE(Defaults::remember_recording_at(path(), remembered, next).has_value());
    EXPECT_EQ(remembered, next);
    const auto file = Defaults::read(path()).value();
    EXPECT_EQ(file.export_.folder, std::filesystem::path("/srv/exports"));
    EXPECT_EQ(file.capture.recording.start_delay, 5U);
    EXPECT_EQ(file.capture.recording.mode, capture_setup::Mode::window);
    EXPECT_EQ(file.capture.recording.sources.window, next.sources.window);
    EXPECT_EQ(file.capture.recording.recording_self_view, true);
    EXPECT_EQ(file.capture.recording.devices.microphone_id, "usb-mic");
    EXPECT_EQ(file.capture.recording.devices.camera_id, "video0");

    // A failing save leaves the remembered options as they were.
    dir.write("settings.json", "{\"capture\": {\"start_delay\": 61}}");
    RecordingOptions later = next;
    later.limit = 30;
    EXPECT_FALSE(Defaults::remember_recording_at(path(), remembered, later).has_value());
    EXPECT_EQ(remembered, next);
}

TEST_F(Saving, TwoProcessesSavingDifferentKeysLoseNothing) {
    ASSERT_TRUE(Defaults{}.persist(path()).has_value());
    std::vector<orvo::platform::Child> savers;
    for (const char* which : {"microphone", "camera"}) {
        auto child = orvo::platform::spawn({.program = ORVO_SETTINGS_SAVER,
                                            .args = {"count", path().string(), which, "200"},
                                            .in = orvo::platform::Stdio::null(),
                                            .out = orvo::platform::Stdio::inherit(),
                                            .err = orvo::platform::Stdio::inherit(),
                                            .env = {}});
        ASSERT_TRUE(child.has_value());
        savers.push_back(std::move(*child));
    }
    for (auto& s : savers) {
        auto status = s.wait();
        ASSERT_TRUE(status.has_value());
        EXPECT_EQ(status->code, 0);
    }
    const auto file = Defaults::read(path()).value();
    EXPECT_EQ(file.capture.recording.devices.microphone_id, "microphone-199");
    EXPECT_EQ(file.capture.recording.devices.camera_id, "camera-199");
}

TEST_F(Saving, ASaveWaitsWhileAnotherHolderHasTheLock) {
    const auto flock_program = orvo::platform::find_program("flock", orvo::platform::path_folders_of_environment());
    ASSERT_TRUE(flock_program.has_value()) << "flock (util-linux) is needed";
    const auto sleep_program = orvo::platform::find_program("sleep", orvo::platform::path_folders_of_environment());
    ASSERT_TRUE(sleep_program.has_value());
    const auto lock_file = dir / ".settings.lock";
    auto holder = orvo::platform::spawn({.program = *flock_program,
                                         .args = {"-x", lock_file.string(), sleep_program->string(), "1"},
                                         .in = orvo::platform::Stdio::null(),
                                         .out = orvo::platform::Stdio::null(),
                                         .err = orvo::platform::Stdio::inherit(),
                                         .env = {}});
    ASSERT_TRUE(holder.has_value());
    // Wait until the holder has the lock.
    bool held = false;
    for (int i = 0; i < 500 && !held; ++i) {
        const int fd = ::open(lock_file.c_str(), O_RDWR | O_CLOEXEC);
        if (fd >= 0) {
            held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
            ::close(fd);
        }
        if (!held) std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(held);
    Defaults edited;
    edited.mini_self_view = true;
    auto saved = edited.save_applying(path(), Defaults{}, accept);
    ASSERT_TRUE(saved.has_value()) << saved.error().text();
    // The save could only go on once the holder had ended.
    auto status = holder->try_wait();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(status->has_value());
    EXPECT_TRUE(Defaults::read(path())->mini_self_view);
}

TEST_F(Saving, KilledWhileSavingTheFileIsAlwaysTheOldOrTheNew) {
    Defaults a, b;
    b.capture.recording.start_delay = 10;
    b.capture.recording.devices.camera_id = std::string(4000, 'c');
    ASSERT_TRUE(a.persist(path()).has_value());
    const std::string text_a = dir.read("settings.json");
    ASSERT_TRUE(b.persist(path()).has_value());
    const std::string text_b = dir.read("settings.json");
    std::mt19937 random(7);
    int saw_a = 0, saw_b = 0;
    for (int i = 0; i < 40; ++i) {
        auto saver = orvo::platform::spawn({.program = ORVO_SETTINGS_SAVER,
                                            .args = {"flip", path().string()},
                                            .in = orvo::platform::Stdio::null(),
                                            .out = orvo::platform::Stdio::null(),
                                            .err = orvo::platform::Stdio::inherit(),
                                            .env = {}});
        ASSERT_TRUE(saver.has_value());
        std::this_thread::sleep_for(std::chrono::microseconds(2000 + random() % 20000));
        auto status = saver->kill();
        ASSERT_TRUE(status.has_value());
        EXPECT_EQ(status->signal, SIGKILL);
        const std::string now = dir.read("settings.json");
        ASSERT_TRUE(now == text_a || now == text_b) << "after kill " << i << ": " << now.size() << " bytes";
        (now == text_a ? saw_a : saw_b)++;
        EXPECT_TRUE(Defaults::read(path()).has_value());
    }
    // The saver really was writing when it was killed.
    EXPECT_GT(saw_a + saw_b, 0);
}

}  // namespace
