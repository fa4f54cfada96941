#include "orvo_capture/capture_backend.hpp"
#include "orvo_capture/catalog.hpp"

#include "orvo_test_support/scoped_env.hpp"
#include "orvo_test_support/temp_dir.hpp"
#include "orvo_i18n/text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvo::capture::backend {
namespace {

using test_support::ScopedEnv;

// The session's backend: forced by ORVO_CAPTURE_BACKEND (a name it does not know, or the portal
// where none answers, is an error that says so), else X11 without a Wayland display.
TEST(CaptureBackend, TheVariableForcesOneAndWithoutWaylandItIsX11) {
    const ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    {
        const ScopedEnv forced("ORVO_CAPTURE_BACKEND", "x11");
        const ScopedEnv wayland("WAYLAND_DISPLAY", "wayland-0");
        EXPECT_EQ(current(), Backend::x11);
    }
    {
        const ScopedEnv forced("ORVO_CAPTURE_BACKEND", "pipewire");
        auto b = current();
        ASSERT_FALSE(b);
        EXPECT_EQ(b.error().to_string(), "ORVO_CAPTURE_BACKEND is x11 or portal, not pipewire");
    }
    {
        const ScopedEnv forced("ORVO_CAPTURE_BACKEND", "portal");
        auto b = current();
        ASSERT_FALSE(b);
        EXPECT_NE(b.error().to_string().find("session bus"), std::string::npos) << b.error().to_string();
    }
    {
        const ScopedEnv forced("ORVO_CAPTURE_BACKEND", nullptr);
        const ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
        EXPECT_EQ(current(), Backend::x11);
    }
    {
        // A Wayland display whose session has no portal: X11 (Xwayland) it is.
        const ScopedEnv forced("ORVO_CAPTURE_BACKEND", nullptr);
        const ScopedEnv wayland("WAYLAND_DISPLAY", "wayland-0");
        EXPECT_EQ(current(), Backend::x11);
    }
}

// Without a Wayland session, the words name the X11 display that was tried, as DISPLAY gives
// it, in the language of the interface.
TEST(CaptureBackend, WithoutADisplayTheErrorNamesTheDisplayItTried) {
    const ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
    struct Case {
        const char* display;
        Language language;
        std::string text;
    };
    const std::vector<Case> cases{
        {nullptr, Language::English,
         "No display to record: DISPLAY is not set. Record from a desktop session (on Wayland, allow screen sharing "
         "when the desktop asks)"},
        {"", Language::English,
         "No display to record: DISPLAY is not set. Record from a desktop session (on Wayland, allow screen sharing "
         "when the desktop asks)"},
        {":9999", Language::English,
         "No display to record: the X11 display “:9999” (DISPLAY) could not be opened. Record from a desktop "
         "session (on Wayland, allow screen sharing when the desktop asks)"},
        {":9999", Language::Ukrainian,
         "Немає дисплея для запису: не вдалося відкрити дисплей X11 «:9999» (DISPLAY). Запустіть запис у "
         "графічному сеансі (у Wayland дозвольте доступ до екрана, коли стільниця запитає)"},
        {nullptr, Language::Ukrainian,
         "Немає дисплея для запису: змінну DISPLAY не задано. Запустіть запис у графічному сеансі (у Wayland "
         "дозвольте доступ до екрана, коли стільниця запитає)"},
    };
    for (const Case& c : cases) {
        const ScopedEnv display("DISPLAY", c.display);
        const ThreadLanguage language(c.language);
        EXPECT_EQ(no_screen_error().to_string(), c.text) << (c.display ? c.display : "(unset)");
    }
}

// Window number 0 is the window chosen in the desktop's dialog; any other is X11's.
TEST(CaptureBackend, SourceTypesOfTargets) {
    EXPECT_EQ(source_type({CaptureTarget::MainDisplay{}}), platform::portal::SourceType::monitor);
    EXPECT_EQ(source_type({CaptureTarget::Region{1, 0, 0, 100, 100}}), platform::portal::SourceType::monitor);
    EXPECT_EQ(source_type({CaptureTarget::Window{0}}), platform::portal::SourceType::window);
    EXPECT_FALSE(source_type({CaptureTarget::Window{4194305}}));
}

// The tokens are kept per kind of source in the storage folder, and the screen-recording
// grant follows them.
TEST(CaptureBackend, RestoreTokensAreKeptPerKindOfSource) {
    test_support::TempDir dir;
    const ScopedEnv data("XDG_DATA_HOME", dir.path().string());
    EXPECT_FALSE(has_restore_token());
    keep_restore_token(platform::portal::SourceType::window, "5cf5b504-4bf6-4995-8574-ae4f24e1468c");
    EXPECT_EQ(restore_token(platform::portal::SourceType::window), "5cf5b504-4bf6-4995-8574-ae4f24e1468c");
    EXPECT_FALSE(restore_token(platform::portal::SourceType::monitor));
    EXPECT_TRUE(has_restore_token());
    EXPECT_EQ(restore_token_file(), dir.path() / "OrvoPlenk" / "screen-share.json");
}

// The pointer from the stream: with cursor metadata its moves, and the note that clicks and
// keys are missing; in the picture (no metadata) no events at all, and the note that the
// pointer is in the picture and was not recorded apart.
TEST(CaptureBackend, TelemetryOfThePointerFromTheStream) {
    const std::vector<PointerSample> samples = {{1'000'000'000, true, 300, 200}, {2'000'000'000, true, 1500, 900}};
    {
        pointer::Geometry geometry(pointer::Rect{0, 0, 1920, 1080}, std::nullopt, std::nullopt);
        const auto outcome = telemetry_from_stream(samples, true, geometry, {}, Devices{});
        EXPECT_TRUE(outcome.events.empty());
        ASSERT_TRUE(outcome.notice);
        EXPECT_EQ(outcome.notice->en,
                  "Video saved with the pointer in the picture: this desktop’s screen sharing doesn’t give the pointer’s "
                  "position apart, so its moves weren’t recorded, and automatic zooms and pointer effects are "
                  "unavailable for this take.");
        EXPECT_TRUE(outcome.notice->uk.starts_with("Відео збережено з курсором у зображенні:"));
    }
    {
        pointer::Geometry geometry(pointer::Rect{0, 0, 1920, 1080}, std::nullopt, std::nullopt);
        const auto outcome = telemetry_from_stream(samples, false, geometry, {}, Devices{});
        EXPECT_FALSE(outcome.events.empty());
        ASSERT_TRUE(outcome.notice);
        EXPECT_TRUE(outcome.notice->en.starts_with("Pointer moves were recorded from the screen stream.")) << outcome.notice->en;
    }
}

}  // namespace
}  // namespace orvo::capture::backend

namespace orvo::capture {
namespace {

using test_support::ScopedEnv;
using platform::portal::SourceType;

// Where nothing can be listed, the catalog offers the screen and a window chosen in the
// desktop's dialog; a size is known once a choice was kept (the screen's also from the
// compositor's one output), and a region has its own.
TEST(DialogCatalog, TheScreenAndAWindowWithTheSizesOfTheKeptChoices) {
    test_support::TempDir dir;
    const ScopedEnv data("XDG_DATA_HOME", dir.path().string());
    const ScopedEnv wayland("WAYLAND_DISPLAY", (dir.path() / "no-compositor").string());
    {
        const SourceCatalog c = SourceCatalog::chosen_in_dialog();
        ASSERT_EQ(c.sources().size(), 2u);
        const Source& screen = c.sources()[0];
        const Source& window = c.sources()[1];
        EXPECT_TRUE(c.in_dialog());
        EXPECT_EQ(screen.name, "Екран · вибір у вікні спільного доступу");
        EXPECT_EQ(window.name, "Вікно · вибір у вікні спільного доступу");
        EXPECT_EQ(screen.target, CaptureTarget{CaptureTarget::Display{0}});
        EXPECT_EQ(window.target, CaptureTarget{CaptureTarget::Window{0}});
        EXPECT_EQ(screen.key, SourceKey::display_id(0));
        EXPECT_EQ(window.key, SourceKey::window(WindowKey{0, std::nullopt, std::string()}));
        EXPECT_FALSE(screen.number);
        EXPECT_EQ(std::pair(screen.width, screen.height), std::pair(0u, 0u));
        const auto unknown = c.capture_size(screen.target, core::CaptureQuality::standard);
        ASSERT_FALSE(unknown);
        EXPECT_NE(unknown.error().to_string().find("вікні спільного доступу"), std::string::npos)
            << unknown.error().to_string();
        // A region of the screen is as large as itself, whatever the screen.
        EXPECT_EQ(c.capture_size({CaptureTarget::Region{0, 10, 10, 640, 360}}, core::CaptureQuality::standard),
                  std::pair(640u, 360u));
        EXPECT_FALSE(c.window_owner(0));
    }
    backend::keep_restore_token(SourceType::monitor, "5cf5b504-4bf6-4995-8574-ae4f24e1468c", 2560, 1440);
    backend::keep_restore_token(SourceType::window, "0a2cc1c2-2b2f-4c55-9a37-2f4dc1d6b7a1", 801, 601);
    EXPECT_EQ(backend::kept_size(SourceType::monitor), std::pair(2560u, 1440u));
    const SourceCatalog c = SourceCatalog::chosen_in_dialog();
    EXPECT_EQ(std::pair(c.sources()[0].width, c.sources()[0].height), std::pair(2560u, 1440u));
    EXPECT_EQ(std::pair(c.sources()[1].width, c.sources()[1].height), std::pair(801u, 601u));
    EXPECT_EQ(c.capture_size(c.sources()[0].target, core::CaptureQuality::standard), std::pair(1920u, 1080u));
    // A token kept without a size forgets the old one.
    backend::keep_restore_token(SourceType::window, "0a2cc1c2-2b2f-4c55-9a37-2f4dc1d6b7a1");
    EXPECT_FALSE(backend::kept_size(SourceType::window));
}

}  // namespace
}  // namespace orvo::capture
