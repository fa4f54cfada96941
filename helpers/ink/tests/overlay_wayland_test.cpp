// orvo-ink on a headless wlroots session (sway): the overlay is a layer-shell panel over
// the recorded area; the draw key comes from a stand-in folder of input devices (FIFOs with
// capability descriptions; these machines have no /dev/input) and the stroke is drawn
// through the compositor's own pointer (a virtual pointer device's drag). The stroke reaches the log
// at the places the pointer went, and shows on the output while the key is held.

#include "orvo_test_support/run.hpp"
#include "orvo_test_support/sway_ink_fixture.hpp"
#include "orvo_test_support/x11_fixture.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

using namespace orvo;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace ts = orvo::test_support;

// The colour of the output's pixel (x, y) in a grim screenshot, as 0xRRGGBB.
std::uint32_t pixel(const fs::path& png, int x, int y) {
    const auto r = ts::run({"ffmpeg", "-v", "error", "-i", png.string(), "-vf", "crop=1:1:" + std::to_string(x) + ":" + std::to_string(y),
                            "-f", "rawvideo", "-pix_fmt", "rgb24", "-"},
                           ts::Stderr::capture);
    if (!r.ok() || r.out.size() != 3) return 0xFFFFFFFFu;
    const auto* p = reinterpret_cast<const unsigned char*>(r.out.data());
    return std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2];
}

using InkOverlayOnWlroots = ts::SwayInkTest;

TEST_F(InkOverlayOnWlroots, AStrokeThroughTheCompositorsPointerWhileTheDrawKeyIsHeld) {
    ts::SwaySession& session = *session_;
    const fs::path folder = session.user_folder("ink");
    const fs::path log = folder / "strokes.jsonl";

    platform::SpawnRequest request;
    request.program = ORVO_INK;
    // The recorded area: 800 x 600 at (200, 150); no window; strokes fade after 5 s.
    request.args = {log.string(), "200", "150", "800", "600", "0", "5000"};
    request.env = {"ORVO_INPUT_DEVICES=" + devices_.folder().string()};
    auto ink = ts::PipedChild::start(session.as_session_user(std::move(request)));
    ASSERT_TRUE(ink) << ink.error();
    const auto shown = ink->next_line(15s);
    ASSERT_TRUE(shown) << ink->error_output();
    EXPECT_EQ(*shown, "0") << "a layer surface has no window number";
    ASSERT_TRUE(ink->write("start\n"));

    // Where the pointer passes before the key is held, the panel takes nothing.
    ASSERT_TRUE(session.click(300, 250));
    std::this_thread::sleep_for(200ms);
    devices_.key(kKeyboard, KEY_LEFTALT, 1);
    std::this_thread::sleep_for(300ms);
    const auto dragged = session.run(ORVO_WLR_POINTER, {"--drag", "400", "300", "700", "450", "10"});
    ASSERT_TRUE(dragged && dragged->status.code == 0) << (dragged ? dragged->err : std::string("orvo-wlr-pointer did not run"));
    std::this_thread::sleep_for(300ms);
    // The stroke on the output, above every window.
    const fs::path shot = folder / "held.png";
    const auto grim = session.run("/usr/bin/grim", {shot.string()});
    ASSERT_TRUE(grim && grim->status.code == 0) << (grim ? grim->err : std::string("grim did not run"));
    devices_.key(kKeyboard, KEY_LEFTALT, 0);
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(ink->write("stop\n"));
    const auto ended = ink->wait_for(15s);
    ASSERT_TRUE(ended) << ink->error_output();
    EXPECT_EQ(ended->code, 0) << ink->error_output();

    std::ifstream in(log);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 1u) << "one stroke";
    const std::string& stroke = lines[0];
    // In the panel's coordinates: the pointer's places less the area's origin.
    // In parts of the panel: the pointer's places less the area's origin, over its size.
    EXPECT_NE(stroke.find("\"x\":0.25,\"y\":0.25"), std::string::npos) << stroke;
    EXPECT_NE(stroke.find("\"x\":0.625,\"y\":0.5"), std::string::npos) << stroke;

    if (fs::exists(shot)) {
        fs::create_directories(ORVO_TEST_OUTPUT);
        fs::copy_file(shot, fs::path(ORVO_TEST_OUTPUT) / "wayland-ink-held.png", fs::copy_options::overwrite_existing);
        // Along the stroke the ink, not sway's background (#204060).
        EXPECT_NE(pixel(shot, 550, 375), 0x204060u);
        EXPECT_EQ(pixel(shot, 1500, 900), 0x204060u);
    }
}

}  // namespace
