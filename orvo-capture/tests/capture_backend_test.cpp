#include "orvo_capture/capture_backend.hpp"

#include "orvo_test_support/scoped_env.hpp"
#include "orvo_test_support/temp_dir.hpp"

#include <gtest/gtest.h>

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
