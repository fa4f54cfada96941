// The recording tools on a Wayland desktop: the MCP SDK's own client drives orvo-mcp on a
// headless GNOME session (the desktop's screen-share dialog answered through mutter's
// virtual pointer), and the published take is read back: the monitor's frames of an
// animated scene and the pointer's moves from the stream's cursor metadata; and a region take.

#include "orvo_core/telemetry.hpp"
#include "orvo_test_support/run.hpp"
#include "orvo_test_support/temp_dir.hpp"
#include "orvo_test_support/wayland_fixture.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

namespace {

using namespace orvo;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace ts = orvo::test_support;

TEST(RecordingToolsOnWayland, TheScreenChosenOnceIsStilledRecordedAndPublishedAndARegionIsCropped) {
    auto started = ts::GnomeSession::start();
    ASSERT_TRUE(started) << started.error();
    ts::GnomeSession& session = *started;
    auto scene = session.launch(ORVO_WAYLAND_SCENE, {"--fullscreen", "--fps", "15"}, "scene");
    ASSERT_TRUE(scene) << scene.error();
    ASSERT_TRUE(scene->wait_for("ready", 10s)) << scene->text();

    const fs::path folder = session.user_folder("mcp");
    const fs::path project = folder / "take.orvoplenk";
    auto client = session.launch(ORVO_NODE_PROGRAM,
                                 {std::string(ORVO_MCP_NODE_DIR) + "/sdk_wayland_recording.cjs", ORVO_MCP_PROGRAM,
                                  project.string(), folder.string()},
                                 "client", {std::string("NODE_PATH=") + ORVO_NPM_MODULES});
    ASSERT_TRUE(client) << client.error();
    ASSERT_TRUE(client->wait_for("still\n", 60s)) << client->text();
    {
        const auto shared = session.share_in_dialog(45s);
        ASSERT_TRUE(shared) << shared.error() << "\n" << client->text() << session.log("xdg-desktop-portal-gnome");
    }
    ASSERT_TRUE(client->wait_for("recording\n", 60s)) << client->text();
    std::this_thread::sleep_for(1s);
    const std::vector<std::pair<int, int>> moves = {{400, 300}, {1200, 700}};
    for (auto [x, y] : moves) {
        ASSERT_TRUE(session.move_pointer(x, y));
        std::this_thread::sleep_for(1500ms);
    }
    std::ofstream(folder / "moved") << "done\n";
    const auto ended = client->wait_end(90s);
    ASSERT_TRUE(ended) << client->text();
    ASSERT_EQ(ended->code, 0) << client->text();
    EXPECT_NE(client->text().find("recording on Wayland checked"), std::string::npos) << client->text();
    EXPECT_EQ(session.dialogs_opened(), 1u) << "the takes started from the still's choice";
    fs::create_directories(ORVO_TEST_OUTPUT);
    fs::copy_file(folder / "screen-still.jpg", fs::path(ORVO_TEST_OUTPUT) / "wayland-mcp-still.jpg",
                  fs::copy_options::overwrite_existing);

    // The published take: the monitor's pixels, the scene's frames in order, and the moves
    // at exactly the places the pointer went, normalised to the monitor.
    const fs::path screen = project / "screen.mp4";
    const auto probe = ts::run({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "stream=width,height",
                                "-of", "csv=p=0", screen.string()});
    EXPECT_EQ(probe.out, "1920,1080\n");
    // The scene's frames in order, none twice, as many as the scene drew while the take ran
    // (mutter leaves out a few while its cast starts).
    const auto length = ts::run({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0",
                                 screen.string()});
    const double seconds = std::stod(length.out.empty() ? "0" : length.out);
    EXPECT_GT(seconds, 4.0);
    const auto numbers = ts::scene_frame_numbers(screen, 1920);
    ASSERT_GT(numbers.size(), 2u);
    for (std::size_t i = 1; i < numbers.size(); ++i) ASSERT_GT(numbers[i], numbers[i - 1]) << "frame " << i;
    EXPECT_NEAR(static_cast<double>(numbers.back() - numbers.front()), seconds * 15, 4);
    const auto bytes = ts::read_file(project / "telemetry.jsonl");
    const auto events = core::read_telemetry(std::string(bytes.begin(), bytes.end()));
    ASSERT_TRUE(events.has_value());
    std::size_t at = 0;
    for (auto [x, y] : moves) {
        while (at < events->size() && !((*events)[at].kind == core::EventKind::move &&
                                        (*events)[at].position.x == x / 1920.0 && (*events)[at].position.y == y / 1080.0))
            ++at;
        EXPECT_LT(at, events->size()) << "no move to " << x << "," << y;
    }
}

}  // namespace
