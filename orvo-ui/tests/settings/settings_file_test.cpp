// settings.json: reading with its size limit and checks, the exact written
// form, the round trip and the crash-safe write.

#include "orvo_ui/settings/defaults.hpp"
#include "orvo_ui/settings/settings_json.hpp"
#include "orvo_test_support/run.hpp"
#include "orvo_test_support/scoped_env.hpp"
#include "orvo_test_support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

using namespace orvo::ui;
using orvo::test_support::TempDir;

constexpr const char* kCouldNotRead = "Could not read the recording and export settings.";
constexpr const char* kCouldNotReadUk = "Не вдалося прочитати параметри запису й експорту.";

class SettingsFile : public ::testing::Test {
protected:
    void SetUp() override { orvo::Language::activate(orvo::Language::English); }
    void TearDown() override { orvo::Language::activate(orvo::Language::Ukrainian); }

    std::filesystem::path path() const { return dir / "settings.json"; }
    std::expected<Defaults, orvo::core::AppError> read(std::string_view text) const {
        dir.write("settings.json", text);
        return Defaults::read(path());
    }
    // "ok", or the error's message and causes joined.
    std::string outcome(std::string_view text) const {
        auto r = read(text);
        return r ? "ok" : r.error().text();
    }
    TempDir dir;
};

const char* const kDefaultFile = R"({
  "shortcuts": {
    "commands": {},
    "recording": {
      "draw": "option",
      "marker": "shift",
      "arrow": "command",
      "presenter": "shift"
    },
    "shape": "shift",
    "zoom_area": "shift"
  },
  "mini_self_view": false,
  "mini_camera_position": "above",
  "capture": {
    "folder": null,
    "shortcut_display_under_pointer": false,
    "sources": {
      "display": null,
      "window": null,
      "region": null
    },
    "devices": {
      "auto_zoom": {
        "max_scale_percent": 200,
        "mouse_hold_ms": 2000,
        "typing_hold_ms": 3000
      },
      "quality": "standard",
      "system_audio": true,
      "microphone": true,
      "camera": true,
      "hide_controls": true,
      "live_ink": true,
      "gesture_keys": {
        "draw": "option",
        "marker": "shift",
        "arrow": "command",
        "presenter": "shift"
      },
      "ink_disappearance": "fade",
      "click_sounds": false,
      "click_ripples": true,
      "typing_zoom": true,
      "presenter_mode": "off",
      "microphone_id": null,
      "camera_id": null
    },
    "mode": "display",
    "limit": null,
    "start_delay": 0
  },
  "export": {
    "folder": null,
    "format": "mp4",
    "options": {
      "long_edge": null,
      "fps": null,
      "qp": null
    }
  }
}
)";

TEST_F(SettingsFile, TheBuiltInSettingsAreWrittenByteForByte) {
    ASSERT_TRUE(Defaults{}.persist(path()).has_value());
    EXPECT_EQ(dir.read("settings.json"), kDefaultFile);
    const auto d = Defaults::read(path());
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(*d, Defaults{});
}

TEST_F(SettingsFile, AMissingFileGivesTheBuiltInSettingsAndCreatesNothing) {
    auto d = Defaults::read(path());
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(*d, Defaults{});
    EXPECT_TRUE(d->capture.recording.devices.hide_controls);
    EXPECT_TRUE(d->capture.recording.devices.live_ink);
    EXPECT_FALSE(d->capture.recording.limit.has_value());
    EXPECT_EQ(d->export_.format, orvo::encode::ExportFormat::mp4);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST_F(SettingsFile, SizeLimit) {
    std::string text = "{}";
    text.resize(557'056, ' ');
    EXPECT_EQ(outcome(text), "ok");
    text.push_back(' ');
    EXPECT_EQ(outcome(text), kCouldNotRead);
    orvo::Language::activate(orvo::Language::Ukrainian);
    EXPECT_EQ(outcome(text), kCouldNotReadUk);
}

TEST_F(SettingsFile, EmptyFileEmptyArrayAndEmptyObject) {
    EXPECT_EQ(outcome(""), std::string(kCouldNotRead) + ": EOF while parsing a value at line 1 column 1");
    // The array form with no values is the built-in settings, as an empty object is.
    EXPECT_EQ(read("[]").value(), Defaults{});
    EXPECT_EQ(read("{}").value(), Defaults{});
    EXPECT_EQ(read(" \n{}\n\n  \r\n\t").value(), Defaults{});
}

TEST_F(SettingsFile, ReaderErrorsWithTheirPositions) {
    struct Case {
        const char* text;
        const char* cause;  // after the could-not-read message
    };
    const Case cases[] = {
        {"{\"export\": {},\n \"export\": {}}", "duplicate field `export` at line 2 column 2"},
        {R"({"capture": {"devices": {"camera": true, "camera": true}}})", "duplicate field `camera` at line 1 column 42"},
        {R"({"capture": {"folder": null, "folder": null}})", "duplicate field `folder` at line 1 column 30"},
        {"{} {}", "trailing characters at line 1 column 4"},
        {R"({"capture": {"devices": {"microphone": "yes"}}})",
         "invalid type: string \"yes\", expected a boolean at line 1 column 40"},
        {R"([{}, true, "above", {}, {}, null])", "invalid length 6, expected fewer elements in array at line 1 column 33"},
        {R"({"capture": []})", "invalid type: sequence, expected struct CaptureDefaults at line 1 column 13"},
        {R"({"capture": {"devices": []}})", "invalid type: sequence, expected struct Devices at line 1 column 25"},
        {R"({"mini_camera_position": "top"})",
         "unknown variant `top`, expected one of `above`, `below`, `left`, `right` at line 1 column 26"},
        {R"({"capture": {"start_delay": null}})", "invalid type: null, expected u64 at line 1 column 29"},
        {R"({"capture": {"start_delay": -1}})", "invalid value: integer `-1`, expected u64 at line 1 column 29"},
        {R"({"capture": {"start_delay": 1.5}})",
         "invalid type: floating point `1.5`, expected u64 at line 1 column 29"},
        {R"({"export": {"options": {"fps": 0}}})", "invalid value: integer `0`, expected a nonzero u8 at line 1 column 32"},
        {R"({"capture": {"devices": {"auto_zoom": {"max_scale_percent": 200, "zoom": 1}}}})",
         "unknown field `zoom`, expected one of `max_scale_percent`, `mouse_hold_ms`, `typing_hold_ms` at line 1 column 66"},
        {R"({"capture": {"devices": {"camera_background": {"mode": "original", "x": 1}}}})", "ok"},
        {R"({"export": {"format": "mov"}})", "unknown variant `mov`, expected `mp4` or `gif` at line 1 column 23"},
    };
    for (const auto& c : cases) {
        const std::string expected = std::string(c.cause) == "ok" ? "ok" : std::string(kCouldNotRead) + ": " + c.cause;
        EXPECT_EQ(outcome(c.text), expected) << c.text;
    }
}

TEST_F(SettingsFile, ReadingRules) {
    // A devices object: the three inputs default on, the other flags take the key column.
    auto d = read(R"({"capture": {"devices": {}}})").value();
    const auto& dev = d.capture.recording.devices;
    EXPECT_TRUE(dev.system_audio && dev.microphone && dev.camera);
    EXPECT_FALSE(dev.hide_controls);
    EXPECT_FALSE(dev.live_ink);
    EXPECT_TRUE(dev.click_ripples && dev.typing_zoom);
    EXPECT_FALSE(dev.click_sounds);

    EXPECT_FALSE(read(R"({"capture": {"devices": {"microphone": false}}})")->capture.recording.devices.microphone);
    EXPECT_TRUE(read(R"({"capture": {"devices": {"camera": false}}})")->capture.recording.devices.microphone);

    auto w = read(R"({"capture": {"mode": "window", "unknown": {"deep": [1, 2, {"x": null}]}}, "other": 1})").value();
    EXPECT_EQ(w.capture.recording.mode, capture_setup::Mode::window);

    EXPECT_EQ(read(R"({"mini_camera_position": {"left": null}})")->mini_camera_position, MiniCameraPosition::left);

    auto n = read(R"({"capture": {"limit": null, "recording_self_view": null}})").value();
    EXPECT_FALSE(n.capture.recording.limit.has_value());
    EXPECT_FALSE(n.capture.recording.recording_self_view.has_value());

    auto a = read(R"([{}, true])").value();
    Defaults expected;
    expected.mini_self_view = true;
    EXPECT_EQ(a, expected);

    auto e = read(R"({"export": ["/srv/out", "gif", [640, 15, 26]]})").value();
    EXPECT_EQ(e.export_.folder, std::filesystem::path("/srv/out"));
    EXPECT_EQ(e.export_.format, orvo::encode::ExportFormat::gif);
    EXPECT_EQ(e.export_.options.long_edge, 640U);
}

TEST_F(SettingsFile, ValidationRulesInOrder) {
    const std::string image_ok(491'520, 'A');
    const std::string image_long(491'521, 'A');
    auto image = [](const std::string& data) {
        return R"({"capture": {"devices": {"camera_background": {"mode": "image", "data": ")" + data + "\"}}}}";
    };
    const std::string auto_zoom = "auto zoom must be 1–4× with hold times of 0–30 seconds";
    struct Case {
        std::string text;
        std::string outcome;
    };
    const Case cases[] = {
        {R"({"capture": {"limit": 4}})", kCouldNotRead},
        {R"({"capture": {"limit": 0}})", kCouldNotRead},
        {R"({"capture": {"limit": null}})", "ok"},
        {R"({"capture": {"limit": 120}})", "ok"},
        {R"({"capture": {"limit": 3}})", "ok"},
        {R"({"capture": {"start_delay": 60}})", "ok"},
        {R"({"capture": {"start_delay": 61}})", kCouldNotRead},
        {R"({"export": {"options": {"qp": 9}}})", kCouldNotRead},
        {R"({"export": {"options": {"qp": 10}}})", "ok"},
        {R"({"export": {"options": {"qp": 40}}})", "ok"},
        {R"({"export": {"options": {"qp": 41}}})", kCouldNotRead},
        {R"({"export": {"options": {"long_edge": 1080}}})", kCouldNotRead},
        {R"({"export": {"options": {"long_edge": 3840}}})", "ok"},
        {R"({"export": {"format": "mp4", "options": {"fps": 60}}})", "ok"},
        {R"({"export": {"format": "gif", "options": {"fps": 60}}})", kCouldNotRead},
        {R"({"export": {"format": "gif", "options": {"fps": 50}}})", "ok"},
        {R"({"export": {"options": {"fps": 12}}})", kCouldNotRead},
        {R"({"capture": {"folder": "Movies"}})", kCouldNotRead},
        {R"({"capture": {"folder": "/home/someone/Movies"}})", "ok"},
        {R"({"export": {"folder": "exports"}})", kCouldNotRead},
        {image(""), kCouldNotRead},
        {image(image_ok), "ok"},
        {image(image_long), kCouldNotRead},
        {R"({"capture": {"devices": {"auto_zoom": {"max_scale_percent": 401}}}})", auto_zoom},
        {R"({"capture": {"devices": {"auto_zoom": {"mouse_hold_ms": 30001}}}})", auto_zoom},
        // The first failed rule wins: the bindings, then automatic zoom, then the rest.
        {R"({"shortcuts": {"commands": {"play": {"mods": 16, "key": "P"}}},
             "capture": {"limit": 4, "devices": {"auto_zoom": {"max_scale_percent": 50}}}})",
         "Unsupported key combination."},
        {R"({"capture": {"limit": 4, "devices": {"auto_zoom": {"max_scale_percent": 50}}}})", auto_zoom},
        {R"({"shortcuts": {"recording": {"draw": "shift"}}})",
         "Choose three different modifiers for drawing, highlighting and arrows."},
    };
    for (const auto& c : cases) EXPECT_EQ(outcome(c.text), c.outcome) << c.text.substr(0, 120);
}

Defaults everything_set() {
    Defaults d;
    d.shortcuts.commands[Action::toggle] = Chord{3, orvo::ui::tk::Key::R};
    d.shortcuts.commands[Action::export_] = std::nullopt;
    d.shortcuts.recording.presenter = GestureKey::control;
    d.mini_self_view = true;
    d.mini_camera_position = MiniCameraPosition::right;
    d.capture.folder = "/srv/recordings/ünï";
    d.capture.shortcut_display_under_pointer = true;
    auto& r = d.capture.recording;
    r.sources.display = orvo::capture::SourceKey::display_uuid("37D8832A-2D66-02CA-B9F7-8F30A301B230");
    r.sources.window = orvo::capture::SourceKey::window({42, -7, "org.example.Editor"});
    r.sources.region = capture_setup::SavedRegion{orvo::capture::SourceKey::display_id(69733378),
                                                  orvo::capture::Region{10, 20, 640, 360}};
    r.devices.camera_background = orvo::core::CameraBackground::image(orvo::core::SharedText(std::string("iVBORw0KGgo=")));
    r.devices.quality = orvo::core::CaptureQuality::retina60;
    r.devices.microphone_id = "alsa_input.usb";
    r.devices.auto_zoom.max_scale_percent = 250;
    r.devices.system_audio = false;
    r.recording_self_view = false;
    r.mode = capture_setup::Mode::region;
    r.limit = 30;
    r.start_delay = 5;
    d.export_.folder = "/srv/exports";
    d.export_.format = orvo::encode::ExportFormat::gif;
    d.export_.options.fps = 15;
    d.export_.options.qp = 26;
    return d;
}

TEST_F(SettingsFile, RoundTripGivesEqualSettingsAndIdenticalBytes) {
    for (const Defaults& original : {Defaults{}, everything_set()}) {
        ASSERT_TRUE(original.persist(path()).has_value());
        const std::string first = dir.read("settings.json");
        auto again = Defaults::read(path());
        ASSERT_TRUE(again.has_value()) << again.error().text();
        EXPECT_EQ(*again, original);
        ASSERT_TRUE(again->persist(path()).has_value());
        EXPECT_EQ(dir.read("settings.json"), first);
        const auto jq = orvo::test_support::run({"jq", ".", path().string()}, orvo::test_support::Stderr::capture);
        EXPECT_TRUE(jq.ok()) << jq.err;
        EXPECT_EQ(jq.out, first);  // jq's own two-space layout is the same text
    }
}

TEST_F(SettingsFile, SelfViewIsWrittenOnlyWhileSet) {
    Defaults d;
    ASSERT_TRUE(d.persist(path()).has_value());
    EXPECT_EQ(dir.read("settings.json").find("recording_self_view"), std::string::npos);
    for (const bool on : {true, false}) {
        d.capture.recording.recording_self_view = on;
        ASSERT_TRUE(d.persist(path()).has_value());
        const std::string text = dir.read("settings.json");
        EXPECT_NE(text.find(std::string("\"recording_self_view\": ") + (on ? "true" : "false") + ",\n    \"mode\""),
                  std::string::npos)
            << text;
    }
}

TEST_F(SettingsFile, AFolderThatIsNotUtf8FailsTheWriteAndTheOldFileStays) {
    ASSERT_TRUE(everything_set().persist(path()).has_value());
    const std::string before = dir.read("settings.json");
    Defaults d;
    d.capture.folder = std::filesystem::path("/srv/\xff\xfe");
    auto r = d.persist(path());
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message, "Could not save settings.");
    EXPECT_EQ(r.error().causes, std::vector<std::string>{"path contains invalid UTF-8 characters"});
    EXPECT_EQ(dir.read("settings.json"), before);
    // No temporary file is left beside it.
    std::size_t entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 1U);
}

TEST_F(SettingsFile, PersistChecksFirstAndNeedsAnExistingFolder) {
    Defaults d;
    d.capture.recording.start_delay = 61;
    auto r = d.persist(path());
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message, kCouldNotRead);
    EXPECT_FALSE(std::filesystem::exists(path()));
    auto missing = Defaults{}.persist(dir / "absent" / "settings.json");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().message, "Could not save settings.");
    auto bare = Defaults{}.persist("settings.json");
    ASSERT_FALSE(bare.has_value());
    EXPECT_EQ(bare.error().text(), "Could not save settings.");
}

TEST_F(SettingsFile, TheFileInTheStorageFolderAndItsLock) {
    orvo::test_support::ScopedEnv data("XDG_DATA_HOME", dir.path().string());
    const auto file = Defaults::file();
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(*file, dir / "OrvoPlenk" / "settings.json");
    {
        auto held = Defaults::lock(*file);
        ASSERT_TRUE(held.has_value()) << held.error().text();
        EXPECT_TRUE(std::filesystem::is_regular_file(dir / "OrvoPlenk" / ".settings.lock"));
    }
    Defaults d;
    d.mini_camera_position = MiniCameraPosition::below;
    ASSERT_TRUE(d.persist(*file).has_value());
    EXPECT_EQ(Defaults::load().value(), d);
    // The recording options go to the same file.
    RecordingOptions remembered = d.capture.recording;
    RecordingOptions next = remembered;
    next.limit = 10;
    ASSERT_TRUE(Defaults::remember_recording(remembered, next).has_value());
    EXPECT_EQ(Defaults::load()->capture.recording.limit, 10U);
    EXPECT_EQ(Defaults::load()->mini_camera_position, MiniCameraPosition::below);

    orvo::test_support::ScopedEnv no_data("XDG_DATA_HOME", nullptr);
    orvo::test_support::ScopedEnv no_home("HOME", nullptr);
    EXPECT_EQ(Defaults::file().error().message, "Could not save settings.");
    orvo::Language::activate(orvo::Language::Ukrainian);
    EXPECT_EQ(Defaults::file().error().message, "Не вдалося зберегти налаштування.");
    EXPECT_EQ(Defaults::lock("settings.json").error().message, "Не вдалося зберегти налаштування.");
}

TEST_F(SettingsFile, RefusalsInUkrainian) {
    orvo::Language::activate(orvo::Language::Ukrainian);
    for (const char* text : {R"({"capture": {"limit": 4}})", R"({"export": {"format": "gif", "options": {"fps": 60}}})",
                             R"({"capture": {"folder": "Movies"}})", "{} {}"}) {
        auto r = read(text);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().message, kCouldNotReadUk) << text;
    }
    EXPECT_EQ(read(R"({"shortcuts": {"commands": {"save": {"mods": 0, "key": "S"}}}})").error().message,
              "Зберегти · Додайте Ctrl, Alt або Super чи виберіть функціональну клавішу.");
    Defaults d;
    d.export_.folder = std::filesystem::path("/srv/\xc3");
    EXPECT_EQ(d.persist(path()).error().message, "Не вдалося зберегти налаштування.");
}

TEST_F(SettingsFile, AnUnreadableFileGivesTheSystemsError) {
    std::filesystem::create_directory(path());  // a folder where the file should be
    auto r = Defaults::read(path());
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message, "Is a directory");
}

}  // namespace
