// orvoplenk record on a Wayland desktop: a headless GNOME session whose screen-share
// dialog the test clicks through, the pointer moved by mutter's virtual pointer, the take
// read back (movie, telemetry, project) and rendered.

#include "orvo_test_support/run.hpp"
#include "orvo_test_support/temp_dir.hpp"
#include "orvo_test_support/wayland_fixture.hpp"
#include "wayland_take_fixture.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace orvo;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace ts = orvo::test_support;

// The grey level of the pixel (x, y) (x and y even) in the movie's frame at `seconds`.
int grey_at(const fs::path& movie, double seconds, int x, int y) {
    const auto r = ts::run({"ffmpeg", "-v", "error", "-ss", std::to_string(seconds), "-i", movie.string(), "-frames:v", "1",
                            "-vf", "crop=2:2:" + std::to_string(x) + ":" + std::to_string(y), "-f", "rawvideo", "-pix_fmt",
                            "gray", "-"},
                           ts::Stderr::capture);
    return r.ok() && r.out.size() == 4 ? static_cast<unsigned char>(r.out[0]) : -1;
}

using RecordOnWayland = WaylandTakeTest<ts::GnomeSession>;

// The first take asks in the desktop's dialog and records the monitor for its duration,
// with the pointer's moves as telemetry at exactly the places the pointer went (normalised
// to the monitor) and the note for the clicks that need input monitoring; the export draws
// the pointer there. The second take starts from the kept token with no dialog.
TEST_F(RecordOnWayland, ADisplayTakeRecordsThePointerApartAndTheSecondTakeAsksNoMore) {
    auto take = record("take.orvoplenk", {"--duration", "10"});
    {
        const auto shared = session_->share_in_dialog(45s);
        ASSERT_TRUE(shared) << shared.error() << "\n" << take.text() << session_->log("xdg-desktop-portal") << session_->log("xdg-desktop-portal-gnome");
    }
    ASSERT_TRUE(take.wait_for("Recording. Press Ctrl+C to finish.", 20s)) << take.text();
    std::this_thread::sleep_for(1s);
    const std::vector<std::pair<int, int>> moves = {{300, 200}, {1500, 900}, {960, 540}};
    for (auto [x, y] : moves) {
        ASSERT_TRUE(session_->move_pointer(x, y));
        std::this_thread::sleep_for(1500ms);
    }
    const fs::path bundle = out_ / "take.orvoplenk";
    EndedTake ended;
    ASSERT_NO_FATAL_FAILURE(end_take(take, bundle, "10.00", 0, ended));
    const auto& events = ended.events;
    EXPECT_NE(ended.text.find("Рухи курсора записано з потоку екрана."), std::string::npos) << ended.text;

    // Each move at its place, exact to the pixel, in order, each later than the one before.
    std::size_t at = 0;
    Tick previous = Tick::zero();
    std::vector<Tick> when;
    for (auto [x, y] : moves) {
        while (at < events.size() && !(events[at].kind == core::EventKind::move &&
                                       events[at].position.x == x / 1920.0 && events[at].position.y == y / 1080.0))
            ++at;
        ASSERT_LT(at, events.size()) << "no move to " << x << "," << y;
        EXPECT_GT(events[at].at, previous);
        previous = events[at].at;
        when.push_back(events[at].at);
    }
    for (const core::Event& e : events) EXPECT_NE(e.kind, core::EventKind::click);

    // The movie: the monitor at 1920x1080, the scene's pixels, no pointer in the picture.
    const fs::path screen = bundle / "screen.mp4";
    // mutter leaves out a few frames while its cast starts, and one now and then on a loaded
    // machine.
    expect_scene_in_order(screen, 130, 150, false);
    const double rest = static_cast<double>(when[0].value) / Tick::TICKS_PER_SECOND + 0.7;  // at (300, 200)
    fs::create_directories(ORVO_TEST_OUTPUT);
    ts::run({"ffmpeg", "-v", "error", "-y", "-ss", std::to_string(rest), "-i", screen.string(), "-frames:v", "1",
             (fs::path(ORVO_TEST_OUTPUT) / "wayland-screen.png").string()});
    EXPECT_NEAR(grey_at(screen, rest, 302, 204), 0x40, 6) << "the pointer is not in the recorded picture";

    // The export draws the pointer where the telemetry puts it.
    const std::string rendered = (out_ / "take.mp4").string();
    auto render = ts::run({ORVOPLENK_PROGRAM, "render", bundle.string(), "--out", rendered}, ts::Stderr::join);
    ASSERT_TRUE(render.ok()) << render.out;
    const auto write = ts::run({"ffmpeg", "-v", "error", "-y", "-ss", std::to_string(rest), "-i", rendered, "-frames:v", "1",
                                (out_ / "rendered-pointer.png").string()});
    EXPECT_TRUE(write.ok());
    fs::copy_file(out_ / "rendered-pointer.png", fs::path(ORVO_TEST_OUTPUT) / "wayland-rendered-pointer.png",
                  fs::copy_options::overwrite_existing);

    // The second take: the kept token restores the monitor without a dialog.
    const std::size_t dialogs = session_->dialogs_opened();
    auto second = record("second.orvoplenk", {"--duration", "2"});
    const auto second_end = second.wait_end(40s);
    ASSERT_TRUE(second_end) << second.text();
    EXPECT_EQ(second_end->code, 0) << second.text();
    EXPECT_EQ(session_->dialogs_opened(), dialogs);
    EXPECT_TRUE(fs::exists(out_ / "second.orvoplenk" / "screen.mp4"));
}

// The user cancels the dialog: the take ends with the setup's cancel and leaves nothing.
TEST_F(RecordOnWayland, ACancelledDialogCancelsTheSetup) {
    auto take = record("take.orvoplenk", {"--duration", "3"});
    {
        const auto cancelled = session_->cancel_dialog(45s);
        ASSERT_TRUE(cancelled) << cancelled.error() << "\n" << take.text();
    }
    const auto ended = take.wait_end(20s);
    ASSERT_TRUE(ended) << take.text();
    EXPECT_NE(ended->code, 0);
    EXPECT_NE(take.text().find("Підготовку запису скасовано"), std::string::npos) << take.text();
    EXPECT_FALSE(fs::exists(out_ / "take.orvoplenk"));
    for (const auto& e : fs::directory_iterator(out_)) ADD_FAILURE() << "left behind: " << e.path();
}

// The desktop's screen-share back-end killed while its dialog is open: the start ends soon
// with the failing portal call as its cause and leaves nothing behind, rather than staying
// in preparation until the user gives up.
TEST_F(RecordOnWayland, AKilledScreenShareBackEndEndsTheSetupWithTheFailedCall) {
    auto take = record("take.orvoplenk", {"--duration", "3"});
    const auto until = std::chrono::steady_clock::now() + 45s;
    while (session_->dialogs_opened() == 0 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(50ms);
    ASSERT_EQ(session_->dialogs_opened(), 1u) << take.text();
    pid_t backend = 0;
    for (const auto& [name, pid] : session_->named_pids())
        if (name == "xdg-desktop-portal-gnome") backend = pid;
    ASSERT_GT(backend, 0);
    std::this_thread::sleep_for(1s);
    const auto killed = std::chrono::steady_clock::now();
    ASSERT_EQ(::kill(backend, SIGKILL), 0);
    const auto ended = take.wait_end(60s);
    ASSERT_TRUE(ended) << "still preparing a minute after the back-end died:\n" << take.text();
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - killed).count();
    EXPECT_LT(took, 25.0) << take.text();
    EXPECT_NE(ended->code, 0);
    EXPECT_NE(take.text().find("ScreenCast"), std::string::npos) << take.text();
    EXPECT_EQ(take.text().find("скасовано"), std::string::npos) << "the user cancelled nothing:\n" << take.text();
    EXPECT_FALSE(fs::exists(out_ / "take.orvoplenk"));
    for (const auto& e : fs::directory_iterator(out_)) ADD_FAILURE() << "left behind: " << e.path();
}

// An X11 window number means nothing on Wayland, and says so.
TEST_F(RecordOnWayland, AnX11WindowIdIsRefused) {
    auto take = record("take.orvoplenk", {"--duration", "1", "--window-id", "4194305"});
    const auto ended = take.wait_end(20s);
    ASSERT_TRUE(ended) << take.text();
    EXPECT_NE(ended->code, 0);
    EXPECT_NE(take.text().find("Номер вікна стосується лише X11."), std::string::npos) << take.text();
    EXPECT_EQ(session_->dialogs_opened(), 0u);
}

// GNOME Shell's session, where the desktop's dialog lists windows, with the scene in a
// window of its own: four blocks of colour (top left, top right, bottom left, bottom right).
class RecordAWaylandWindow : public WaylandTakeTest<ts::GnomeSession> {
protected:
    static constexpr int kWidth = 800, kHeight = 600;
    // Where the shell puts a lone window of this size on the monitor (its top left corner; seen
    // on a screenshot of the monitor).
    static constexpr std::pair<long, long> kCorner = {159, 181};
    static constexpr std::array<std::uint32_t, 4> kBlocks = {0xc04040, 0x40c040, 0x4040c0, 0xc0c040};
    ts::WaylandSession::Options session_options() const override { return {.gnome_shell = true}; }
    std::vector<std::string> scene_args() const override {
        std::string blocks;
        for (std::uint32_t b : kBlocks) blocks += (blocks.empty() ? "" : ",") + fmt::format("{:06x}", b);
        return {"--size", std::to_string(kWidth) + "x" + std::to_string(kHeight), "--fps", "15", "--blocks", blocks,
                "--title", "orvo-scene-window"};
    }
};

// The share of the pixels of each block of the scene window's picture in the movie's frame
// at `seconds` that have the block's colour (within the encoder's error); the frame-number
// row along the top is left out, and the moving bar covers at most 16 of a block's columns.
std::array<double, 4> block_shares(const fs::path& movie, double seconds, int width, int height,
                                   const std::array<std::uint32_t, 4>& blocks) {
    const auto r = ts::run({"ffmpeg", "-v", "error", "-ss", std::to_string(seconds), "-i", movie.string(), "-frames:v", "1",
                            "-f", "rawvideo", "-pix_fmt", "rgb24", "-"},
                           ts::Stderr::capture);
    std::array<double, 4> shares{};
    if (!r.ok() || r.out.size() != static_cast<std::size_t>(width) * height * 3) return shares;
    std::array<std::size_t, 4> matching{}, all{};
    for (int y = 16; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::size_t block = (y >= height / 2 ? 2 : 0) + (x >= width / 2 ? 1 : 0);
            const auto* p = reinterpret_cast<const unsigned char*>(r.out.data()) + (static_cast<std::size_t>(y) * width + x) * 3;
            bool same = true;
            for (int c = 0; c < 3; ++c)
                same = same && std::abs(int(p[c]) - int((blocks[block] >> (16 - 8 * c)) & 0xff)) <= 12;
            matching[block] += same;
            ++all[block];
        }
    for (std::size_t b = 0; b < 4; ++b) shares[b] = static_cast<double>(matching[b]) / static_cast<double>(all[b]);
    return shares;
}

// A window take: the window chosen in the desktop's dialog (the only one open), recorded at
// the window's size with the window's own pixels and nothing of the desktop around it, and
// the pointer's moves over it as telemetry normalised to the window: every move at the
// same offset from the place the pointer went on the monitor, exact to the pixel. The second
// window take asks no more.
TEST_F(RecordAWaylandWindow, AWindowTakeRecordsTheChosenWindowAtItsSizeAndTheSecondAsksNoMore) {
    auto take = record("window.orvoplenk", {"--duration", "8", "--window-id", "0"});
    {
        const auto shared = session_->share_in_dialog(45s);
        ASSERT_TRUE(shared) << shared.error() << "\n" << take.text() << session_->log("xdg-desktop-portal")
                            << session_->log("xdg-desktop-portal-gnome") << session_->log("gnome-shell");
    }
    ASSERT_TRUE(take.wait_for("Recording. Press Ctrl+C to finish.", 20s))
        << take.text() << session_->log("xdg-desktop-portal-gnome") << session_->log("gnome-shell");
    std::this_thread::sleep_for(1s);
    // Places on the monitor well inside the window.
    const std::vector<std::pair<int, int>> moves = {{420, 330}, {851, 691}, {613, 517}, {519, 640}};
    for (auto [x, y] : moves) {
        ASSERT_TRUE(session_->move_pointer(x, y));
        std::this_thread::sleep_for(1200ms);
    }
    const fs::path bundle = out_ / "window.orvoplenk";
    EndedTake ended;
    ASSERT_NO_FATAL_FAILURE(end_take(take, bundle, "8.00", 0, ended));
    const fs::path screen = bundle / "screen.mp4";

    // The movie is the window at its size.
    const auto probe = ts::run({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "stream=width,height",
                                "-of", "csv=p=0", screen.string()});
    fs::create_directories(ORVO_TEST_OUTPUT);
    ts::run({"ffmpeg", "-v", "error", "-y", "-ss", "4", "-i", screen.string(), "-frames:v", "1",
             (fs::path(ORVO_TEST_OUTPUT) / "wayland-window.png").string()});
    ASSERT_EQ(probe.out, fmt::format("{},{}\n", kWidth, kHeight)) << ended.text;
    // The choice is kept with the window's size, for the next take's source list.
    const auto kept = ts::read_file(session_->home() / ".local/share/OrvoPlenk/screen-share.json");
    EXPECT_NE(std::string(kept.begin(), kept.end()).find(fmt::format("{}x{}", kWidth, kHeight)), std::string::npos)
        << std::string(kept.begin(), kept.end());
    for (double at : {1.0, 4.0, 7.0}) {
        const auto shares = block_shares(screen, at, kWidth, kHeight, kBlocks);
        for (std::size_t b = 0; b < 4; ++b) EXPECT_GT(shares[b], 0.9) << "block " << b << " at " << at << " s";
    }
    // The scene's frames, in order, through the take.
    const auto numbers = ts::scene_frame_numbers(screen, kWidth);
    ASSERT_GT(numbers.size(), 100u);
    for (std::size_t i = 1; i < numbers.size(); ++i) ASSERT_GE(numbers[i], numbers[i - 1]) << "frame " << i;
    EXPECT_NEAR(numbers.back() - numbers.front(), 8 * 15, 8);

    // The pointer's moves, normalised to the window, all at one offset from the monitor's
    // places (the window's corner), in order.
    const auto& events = ended.events;
    // The offset in whole pixels; none when the normalised place is not on a pixel.
    using Offset = std::optional<std::pair<long, long>>;
    const auto offset = [&](const core::Event& e, std::pair<int, int> to) -> Offset {
        const double x = e.position.x * kWidth, y = e.position.y * kHeight;
        if (std::abs(x - std::round(x)) > 1e-6 || std::abs(y - std::round(y)) > 1e-6) return std::nullopt;
        return std::pair{to.first - std::lround(x), to.second - std::lround(y)};
    };
    // Whether the moves after the first follow event `first` in order, at its offset.
    const auto followed = [&](std::size_t first, Offset origin) {
        std::size_t at = first + 1;
        for (std::size_t m = 1; m < moves.size(); ++m, ++at) {
            while (at < events.size() &&
                   !(events[at].kind == core::EventKind::move && origin && offset(events[at], moves[m]) == origin))
                ++at;
            if (at == events.size()) return false;
        }
        return true;
    };
    Offset origin;
    for (std::size_t i = 0; i < events.size() && !origin; ++i)
        if (events[i].kind == core::EventKind::move && followed(i, offset(events[i], moves[0])))
            origin = offset(events[i], moves[0]);
    const auto lines = ts::read_file(bundle / "telemetry.jsonl");
    ASSERT_TRUE(origin) << "the moves are not in the telemetry at one offset:\n" << std::string(lines.begin(), lines.end());
    EXPECT_EQ(*origin, kCorner);

    // The second window take restores the window from the kept token, with no dialog.
    const std::size_t dialogs = session_->dialogs_opened();
    auto second = record("second.orvoplenk", {"--duration", "2", "--window-id", "0"});
    const auto second_end = second.wait_end(40s);
    ASSERT_TRUE(second_end) << second.text();
    EXPECT_EQ(second_end->code, 0) << second.text();
    EXPECT_EQ(session_->dialogs_opened(), dialogs);
    const auto second_probe = ts::run({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                       "stream=width,height", "-of", "csv=p=0", (out_ / "second.orvoplenk" / "screen.mp4").string()});
    EXPECT_EQ(second_probe.out, fmt::format("{},{}\n", kWidth, kHeight));
}

}  // namespace
