// The short modes of orvo-camera: the camera list, the access states and the access
// check, with and without the simulated camera and a private sound server.

#include "helper_process.hpp"

#include "orvo_test_support/pulse_fixture.hpp"

namespace {

using namespace orvo::camera_helper::testing;

// No sound server answers at this address.
const std::string kNoSoundServer = "PULSE_SERVER=unix:/nonexistent/orvo-no-pulse";

HelperProcess::Result run_helper(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    HelperProcess helper(args, env);
    helper.close_input();
    return helper.finish();
}

TEST(CameraHelperDevices, ListIsCompactWithoutALineEnd) {
    struct Row {
        std::vector<std::string> args;
        std::string simulated, out;
    };
    const Row rows[] = {
        {{"--list"}, "0", "[]"},
        {{"--list"}, "1", R"j([["simulated:test-pattern","Simulated camera (test pattern)"]])j"},
        {{"--list", "ignored", "words"}, "1", R"j([["simulated:test-pattern","Simulated camera (test pattern)"]])j"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.simulated);
        const auto result = run_helper(r.args, {"ORVO_SIMULATED_DEVICES=" + r.simulated});
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, r.out);
        EXPECT_EQ(result.err, "");
    }
}

TEST(CameraHelperDevices, PermissionStatusWithoutDevicesOrSoundServer) {
    const auto r = run_helper({"--permission-status", "extra"}, {"ORVO_SIMULATED_DEVICES=0", kNoSoundServer});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, R"({"microphone":"unknown","camera":"unknown"})");
}

TEST(CameraHelperDevices, PermissionStatusAndAuthorizeWithTheSoundServer) {
    auto pulse = orvo::test_support::PulseServer::start();
    ASSERT_TRUE(pulse.has_value()) << pulse.error();
    const std::string server = pulse->server_env();
    const auto r = run_helper({"--permission-status"}, {"ORVO_SIMULATED_DEVICES=1", server});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, R"({"microphone":"granted","camera":"granted"})");

    // The microphone is refused for the sound server's cause, in the words a take gives for it.
    const std::string mic_uk =
        "Звуковий сервер не працює. Запустіть PulseAudio або PipeWire (наприклад, systemctl --user start pipewire-pulse "
        "або pulseaudio --start) і почніть запис знову.\n";
    const std::string mic_en =
        "The sound server isn’t running. Start PulseAudio or PipeWire (for example systemctl --user start pipewire-pulse, "
        "or pulseaudio --start), then record again.\n";
    // As in the list above, no camera device exists here at all: the camera is refused as missing,
    // not as a permission (that text is only for a device that exists and cannot be opened).
    const std::string cam_uk = "Не знайдено вебкамеру (немає пристрою камери).\n";
    const std::string cam_en = "Couldn’t find a webcam (no camera device).\n";
    struct Row {
        std::string name;
        std::vector<std::string> args, env;
        int status;
        std::string err;
    };
    const std::vector<Row> rows = {
        {"no media", {"--authorize"}, {"ORVO_SIMULATED_DEVICES=0", kNoSoundServer}, 0, ""},
        {"both granted", {"--authorize", "audio", "video"}, {"ORVO_SIMULATED_DEVICES=1", server}, 0, ""},
        // In order, stopping at the first refusal: the camera, which would also refuse, is not reached.
        {"microphone refused first", {"--authorize", "audio", "video"}, {"ORVO_SIMULATED_DEVICES=0", kNoSoundServer},
         1, mic_uk},
        {"camera refused after the microphone", {"--authorize", "audio", "video"}, {"ORVO_SIMULATED_DEVICES=0", server},
         1, cam_uk},
        // Compared exactly: "Audio" means the camera, so no sound server is needed.
        {"Audio means the camera", {"--authorize", "Audio"}, {"ORVO_SIMULATED_DEVICES=1", kNoSoundServer}, 0, ""},
        {"Audio refused as the camera", {"--authorize", "Audio"}, {"ORVO_SIMULATED_DEVICES=0", server}, 1, cam_uk},
        {"english microphone text", {"--authorize", "audio"},
         {"ORVO_SIMULATED_DEVICES=1", kNoSoundServer, "ORVOPLENK_LANGUAGE=en"}, 1, mic_en},
        {"english camera text", {"--authorize", "video"},
         {"ORVO_SIMULATED_DEVICES=0", server, "ORVOPLENK_LANGUAGE=en"}, 1, cam_en},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto result = run_helper(row.args, row.env);
        EXPECT_EQ(result.status, row.status);
        EXPECT_EQ(result.err, row.err);
        EXPECT_EQ(result.out, "");
    }
}

}  // namespace
