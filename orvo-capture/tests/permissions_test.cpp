// The permission report and requests: the readers of the states, stand-ins of both helpers
// for their failures, and the real helpers (orvo-camera with the simulated camera and a
// private PulseAudio server, orvo-focus with the GTK typing window's accessibility bus) on
// an Xvfb server for the whole report.

#include "orvo_capture/permissions.hpp"

#include "stand_in_helper.hpp"
#include "typing_app.hpp"

#include "orvo_test_support/pulse_fixture.hpp"
#include "orvo_test_support/scoped_env.hpp"
#include "orvo_test_support/x11_environment.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace orvo::capture::permissions {
namespace {

namespace fs = std::filesystem;
namespace json = core::json;
namespace ts = test_support;
using ts::ScopedEnv;

ts::X11Server* server = nullptr;
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ts::SharedX11Server({}, server));

TEST(PermissionStatusReader, NamesAndTheirObjectForm) {
    const std::pair<const char*, Status> names[] = {
        {"granted", Status::granted},       {"not_requested", Status::not_requested},
        {"denied", Status::denied},         {"restricted", Status::restricted},
        {"not_granted", Status::not_granted}, {"unknown", Status::unknown},
    };
    for (const auto& [name, status] : names) {
        SCOPED_TRACE(name);
        EXPECT_EQ(json::from_text<Status>(std::string("\"") + name + "\""), status);
        EXPECT_EQ(json::from_text<Status>(std::string("{\"") + name + "\":null}"), status);
        EXPECT_EQ(json::to_text(status), std::string("\"") + name + "\"");
        EXPECT_EQ(status_name(status), name);
    }
    const char* refused[] = {"\"Granted\"", "\"allowed\"", "{\"granted\":1}", "{}", "0", "null"};
    for (const char* text : refused) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(json::from_text<Status>(text).has_value());
    }
    const auto unknown = json::from_text<Status>("\"allowed\"");
    ASSERT_FALSE(unknown.has_value());
    EXPECT_NE(unknown.error().message.find("unknown variant `allowed`"), std::string::npos) << unknown.error().message;
}

TEST(PermissionMediaStatusReader, ObjectsArraysAndTheirFaults) {
    struct Row {
        const char* text;
        std::optional<MediaStatus> read;
        const char* fault = "";
    };
    const Row rows[] = {
        {R"({"microphone":"granted","camera":"denied"})", MediaStatus{Status::granted, Status::denied}},
        {R"({"camera":"restricted","microphone":"not_requested"})", MediaStatus{Status::not_requested, Status::restricted}},
        {R"({"microphone":"granted","speaker":"denied","camera":"unknown"})", MediaStatus{Status::granted, Status::unknown}},
        {R"({"microphone":"granted","camera":{"denied":null}})", MediaStatus{Status::granted, Status::denied}},
        {R"(["denied","granted"])", MediaStatus{Status::denied, Status::granted}},
        {R"({"microphone":"granted"})", std::nullopt, "missing field `camera`"},
        {R"({"camera":"granted"})", std::nullopt, "missing field `microphone`"},
        {R"({"microphone":"granted","camera":"granted","camera":"denied"})", std::nullopt, "duplicate field `camera`"},
        {R"({"microphone":"allowed","camera":"granted"})", std::nullopt, "unknown variant `allowed`"},
        {R"(["granted"])", std::nullopt, "invalid length 1"},
        {R"(["granted","granted","granted"])", std::nullopt, "invalid length 3"},
        {R"("granted")", std::nullopt, "invalid type"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        const auto read = json::from_text<MediaStatus>(row.text);
        if (row.read) {
            ASSERT_TRUE(read.has_value()) << read.error().to_string();
            EXPECT_EQ(*read, *row.read);
        } else {
            ASSERT_FALSE(read.has_value());
            EXPECT_NE(read.error().message.find(row.fault), std::string::npos) << read.error().message;
        }
    }
}

TEST(PermissionAccessWriter, FiveKeysInOrder) {
    const Access access{Status::granted, Status::not_granted, Status::unknown, Status::denied, Status::restricted};
    EXPECT_EQ(json::to_text(access),
              R"({"screen":"granted","input":"not_granted","accessibility":"unknown","microphone":"denied",)"
              R"("camera":"restricted"})");
    EXPECT_EQ(json::from_text<Access>(*json::to_text(access)), access);
}

// Stand-ins of orvo-camera and orvo-focus in the test's helper folder, each noting that it ran.
class StandInPermissionHelpers : public orvo::capture::testing::StandInHelperFolder {
protected:
    void camera_stand_in(const std::string& body) { script("orvo-camera", "echo \"$*\" >> \"$D/camera-args\"\n" + body); }
    void focus_stand_in(const std::string& body) { script("orvo-focus", "echo \"$*\" >> \"$D/focus-args\"\n" + body); }
    std::string ran(const char* note) const { return fs::exists(dir / note) ? dir.read(note) : std::string(); }
};

TEST_F(StandInPermissionHelpers, EachStandInAnswerGivesItsStates) {
    const std::string granted_json = R"(printf '{"microphone":"denied","camera":"not_requested"}')";
    struct Row {
        const char* name;
        std::optional<std::string> camera, focus;  // none: that helper is missing
        Status microphone, camera_status, accessibility;
    };
    const Row rows[] = {
        {"both answer", granted_json, "exit 0", Status::denied, Status::not_requested, Status::granted},
        {"camera helper missing", std::nullopt, "exit 0", Status::unknown, Status::unknown, Status::granted},
        {"valid JSON, exit 1", granted_json + "\nexit 1", "exit 0", Status::unknown, Status::unknown, Status::granted},
        {"extra key read", R"(printf '{"speaker":"denied","microphone":"granted","camera":"restricted"}')", "exit 0",
         Status::granted, Status::restricted, Status::granted},
        {"not a status", R"(printf '{"microphone":"yes","camera":"granted"}')", "exit 0", Status::unknown,
         Status::unknown, Status::granted},
        {"two objects", granted_json + "\n" + granted_json, "exit 0", Status::unknown, Status::unknown, Status::granted},
        {"killed by a signal", granted_json + "\nkill -9 $$", "exit 0", Status::unknown, Status::unknown,
         Status::granted},
        {"focus helper missing", granted_json, std::nullopt, Status::denied, Status::not_requested, Status::unknown},
        {"focus helper says no", granted_json, "exit 1", Status::denied, Status::not_requested, Status::not_granted},
        {"focus helper killed", granted_json, "kill -9 $$", Status::denied, Status::not_requested,
         Status::not_granted},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove(dir / "stand-in" / "orvo-camera");
        fs::remove(dir / "stand-in" / "orvo-focus");
        fs::remove(dir / "camera-args");
        fs::remove(dir / "focus-args");
        if (row.camera) camera_stand_in(*row.camera);
        if (row.focus) focus_stand_in(*row.focus);
        const Access access = Access::check();
        EXPECT_EQ(access.microphone, row.microphone);
        EXPECT_EQ(access.camera, row.camera_status);
        EXPECT_EQ(access.accessibility, row.accessibility);
        // The display server's two are read whatever the helpers did.
        EXPECT_EQ(access.screen, Status::granted);
        EXPECT_EQ(access.input, Status::granted);
        EXPECT_EQ(ran("camera-args"), row.camera ? "--permission-status\n" : "");
        EXPECT_EQ(ran("focus-args"), row.focus ? "--status\n" : "");
    }
}

TEST_F(StandInPermissionHelpers, TheDisplayServerGivesOnlyGrantedOrNotGranted) {
    camera_stand_in("exit 1");
    focus_stand_in("exit 1");
    {
        ScopedEnv simulated("ORVO_SIMULATED_STATUS", "input_monitoring_not_granted");
        const Access access = Access::check();
        EXPECT_EQ(access.screen, Status::granted);
        EXPECT_EQ(access.input, Status::not_granted);
    }
    ScopedEnv no_display("DISPLAY", ":9999");
    const Access access = Access::check();
    EXPECT_EQ(access.screen, Status::not_granted);
    EXPECT_EQ(access.input, Status::not_granted);
}

TEST_F(StandInPermissionHelpers, RequestsAskOnlyTheCameraHelperForTheDevices) {
    camera_stand_in("exit 0");
    focus_stand_in("exit 0");
    for (Permission p : {Permission::screen_recording, Permission::input_monitoring, Permission::accessibility}) {
        EXPECT_TRUE(request(p).has_value());
    }
    EXPECT_EQ(ran("camera-args"), "");
    EXPECT_EQ(ran("focus-args"), "");
    EXPECT_TRUE(request(Permission::microphone).has_value());
    EXPECT_TRUE(request(Permission::camera).has_value());
    EXPECT_EQ(ran("camera-args"), "--authorize audio\n--authorize video\n");

    camera_stand_in("printf 'refused by the stand-in\\n' >&2\nexit 1");
    const auto refused = request(Permission::camera);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().to_string(), "refused by the stand-in\n");
}

// The real camera helper with the simulated camera and a private sound server; the
// accessibility answer from a stand-in focus helper.
TEST_F(StandInPermissionHelpers, RealCameraHelperWithStandInFocusHelper) {
    auto pulse = ts::PulseServer::start();
    ASSERT_TRUE(pulse.has_value()) << pulse.error();
    const std::string pulse_env = pulse->server_env();
    ScopedEnv pulse_server("PULSE_SERVER", pulse_env.substr(pulse_env.find('=') + 1));
    fs::create_symlink(fs::path(ORVO_BUILD_BIN) / "orvo-camera", dir / "stand-in" / "orvo-camera");
    focus_stand_in("exit 0");
    {
        ScopedEnv simulated("ORVO_SIMULATED_DEVICES", "1");
        EXPECT_EQ(Access::check(), (Access{Status::granted, Status::granted, Status::granted, Status::granted,
                                           Status::granted}));
    }
    ScopedEnv simulated("ORVO_SIMULATED_DEVICES", "0");
    ScopedEnv no_pulse("PULSE_SERVER", "unix:/nonexistent/orvo-no-pulse");
    EXPECT_EQ(Access::check(), (Access{Status::granted, Status::granted, Status::granted, Status::unknown,
                                       Status::unknown}));
}

// Both real helpers: orvo-camera with the simulated camera and a private sound server,
// orvo-focus with the typing window's accessibility bus, then without any bus.
TEST(PermissionsOfTheRealHelpers, EveryStateGrantedThenAccessibilityWithoutTheBus) {
    camera::set_helper_folder_for_tests(std::nullopt);
    auto pulse = ts::PulseServer::start();
    ASSERT_TRUE(pulse.has_value()) << pulse.error();
    const std::string pulse_env = pulse->server_env();
    ScopedEnv pulse_server("PULSE_SERVER", pulse_env.substr(pulse_env.find('=') + 1));
    ScopedEnv simulated("ORVO_SIMULATED_DEVICES", "1");
    auto app = testing::TypingApp::start();
    ASSERT_TRUE(app.has_value()) << app.error();
    {
        ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", app->bus());
        EXPECT_EQ(Access::check(), (Access{Status::granted, Status::granted, Status::granted, Status::granted,
                                           Status::granted}));
    }
    const testing::NoAccessibilityBus no_bus;
    EXPECT_EQ(Access::check(), (Access{Status::granted, Status::granted, Status::not_granted, Status::granted,
                                       Status::granted}));
}

}  // namespace
}  // namespace orvo::capture::permissions
