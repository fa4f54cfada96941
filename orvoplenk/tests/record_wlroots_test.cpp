// orvoplenk record on a wlroots desktop: a headless sway session whose portal asks nothing
// and gives the pointer only inside the picture. The take is read back: the scene's frames,
// the cursor drawn at the place the test moved it to, and the note that says so.

#include "orvo_test_support/run.hpp"
#include "orvo_test_support/sway_session.hpp"
#include "wayland_take_fixture.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace ts = orvo::test_support;

// The grey levels of a square of `size` at (x, y) (x, y and size even) of the movie's frame at `seconds`.
std::string greys_at(const fs::path& movie, double seconds, int x, int y, int size) {
    const auto r = ts::run({"ffmpeg", "-v", "error", "-ss", std::to_string(seconds), "-i", movie.string(), "-frames:v", "1",
                            "-vf",
                            "crop=" + std::to_string(size) + ":" + std::to_string(size) + ":" + std::to_string(x) + ":" +
                                std::to_string(y),
                            "-f", "rawvideo", "-pix_fmt", "gray", "-"},
                           ts::Stderr::capture);
    return r.ok() ? r.out : std::string();
}

// How many of the square's pixels are far from the scene's block grey 0x40.
int off_block(const std::string& greys) {
    int n = 0;
    for (char c : greys) n += std::abs(static_cast<unsigned char>(c) - 0x40) > 24;
    return n;
}

using RecordOnWlroots = WaylandTakeTest<ts::SwaySession>;

// The display take asks nothing, records the output for its duration with the scene's
// frames in order, the cursor in the picture where the pointer went, and the note that the
// pointer is in the picture and was not recorded apart.
TEST_F(RecordOnWlroots, ADisplayTakeHasTheCursorInThePictureAndSaysSo) {
    ASSERT_TRUE(session_->move_pointer(300, 200));
    const fs::path bundle = out_ / "take.orvoplenk";
    auto take = record("take.orvoplenk", {"--duration", "6"});
    ASSERT_TRUE(take.wait_for("Recording. Press Ctrl+C to finish.", 20s)) << take.text() << session_->log("xdg-desktop-portal-wlr");
    const auto started = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(3s);
    ASSERT_TRUE(session_->move_pointer(1500, 900));
    const double moved = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const auto ended = take.wait_end(60s);
    ASSERT_TRUE(ended) << take.text();
    const std::string text = take.text();
    ASSERT_EQ(ended->code, 0) << text;
    EXPECT_NE(text.find("Recorded " + bundle.string() + " (6.00 s, 0 telemetry events, 0 clicks)"), std::string::npos) << text;
    EXPECT_NE(text.find("Відео збережено з курсором у зображенні"), std::string::npos) << text;

    const fs::path screen = bundle / "screen.mp4";
    expect_scene_in_order(screen, 80, 90, true);

    // The cursor: drawn at (300, 200) before the move and at (1500, 900) after it, not where it is not.
    fs::create_directories(ORVO_TEST_OUTPUT);
    for (auto [seconds, name] : {std::pair{1.0, "wlroots-before-move.png"}, std::pair{moved + 1.5, "wlroots-after-move.png"}})
        ts::run({"ffmpeg", "-v", "error", "-y", "-ss", std::to_string(seconds), "-i", screen.string(), "-frames:v", "1",
                 (fs::path(ORVO_TEST_OUTPUT) / name).string()});
    EXPECT_GT(off_block(greys_at(screen, 1.0, 300, 200, 16)), 20) << "no cursor at (300, 200)";
    EXPECT_EQ(off_block(greys_at(screen, 1.0, 1500, 900, 16)), 0);
    EXPECT_GT(off_block(greys_at(screen, moved + 1.5, 1500, 900, 16)), 20) << "no cursor at (1500, 900)";
    EXPECT_EQ(off_block(greys_at(screen, moved + 1.5, 300, 200, 16)), 0);
}

}  // namespace
