// The screen stream's portal backend on a headless GNOME session: the desktop's dialog,
// the PipeWire stream's pictures and pointer, the restore token and the cancelled dialog.
// The recorder (orvo-screen-record) runs as the session's user, as the portal asks.

#include "orvo_test_support/run.hpp"
#include "orvo_test_support/wayland_fixture.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace orvo::platform {
namespace {

using namespace std::chrono_literals;
using test_support::GnomeSession;

// The first word of each line, with the rest of its line; the first of each key.
std::map<std::string, std::string> first_words(const std::string& text) {
    std::map<std::string, std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        const auto space = line.find(' ');
        const std::string key = line.substr(0, space);
        out.emplace(key, space == std::string::npos ? "" : line.substr(space + 1));
    }
    return out;
}

std::vector<std::string> lines_starting(const std::string& text, const std::string& word) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.starts_with(word + " ")) out.push_back(line.substr(word.size() + 1));
    return out;
}

int frame_count(const std::filesystem::path& movie) {
    const auto r = test_support::run({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                                      "stream=nb_read_frames,avg_frame_rate,width,height", "-of", "default=nw=1", movie.string()},
                                     test_support::Stderr::capture);
    const auto kv = test_support::key_values(r.out);
    return kv.contains("nb_read_frames") ? std::stoi(kv.at("nb_read_frames")) : -1;
}

class PortalStream : public ::testing::Test {
protected:
    void SetUp() override {
        auto started = GnomeSession::start();
        ASSERT_TRUE(started) << started.error();
        session_.emplace(std::move(*started));
        out_ = session_->user_folder("movies");
    }
    // The scene ends with the session: its compositor goes.
    void TearDown() override {
        scene_.reset();
        session_.reset();
    }
    // The animated scene over the whole monitor.
    void open_scene(std::vector<std::string> args) {
        auto launched = session_->launch(ORVO_WAYLAND_SCENE, std::move(args), "scene");
        ASSERT_TRUE(launched) << launched.error();
        scene_.emplace(std::move(*launched));
        ASSERT_TRUE(scene_->wait_for("ready", 10s)) << scene_->text() << session_->log("mutter");
    }
    test_support::SessionProgram record(std::vector<std::string> args, const std::string& name) {
        args.insert(args.begin(), {"--out", (out_ / (name + ".mp4")).string()});
        auto launched = session_->launch(ORVO_SCREEN_RECORD, std::move(args), name);
        EXPECT_TRUE(launched) << launched.error();
        return std::move(*launched);
    }

    std::optional<GnomeSession> session_;
    std::filesystem::path out_;
    std::optional<test_support::SessionProgram> scene_;
};

// The user shares the monitor in the dialog: the movie shows every frame the scene drew, in
// order and none dropped (the scene draws 15 a second: mutter's software renderer paints
// about 22 full-screen pictures a second on a loaded test machine, so a scene of 30 would be
// thinned by the compositor, not by us), the pointer comes apart from the picture at exactly
// the places the test moved it to, and the portal gives a restore token with which a second
// recording starts at once, without a dialog.
TEST_F(PortalStream, AMonitorInTheDialogRecordsTheSceneAndThePointerAndItsTokenSkipsTheDialog) {
    open_scene({"--fullscreen", "--fps", "15"});
    ASSERT_FALSE(HasFatalFailure());
    auto first = record({"--portal", "monitor", "--seconds", "4"}, "first");
    {
        const auto shared = session_->share_in_dialog(45s);
        ASSERT_TRUE(shared) << shared.error() << "\n" << session_->log("xdg-desktop-portal-gnome");
    }
    ASSERT_TRUE(first.wait_for("token", 20s)) << first.text() << session_->log("xdg-desktop-portal");
    std::this_thread::sleep_for(800ms);
    const std::vector<std::pair<int, int>> moves = {{300, 200}, {1500, 900}, {17, 1033}};
    for (auto [x, y] : moves) {
        ASSERT_TRUE(session_->move_pointer(x, y));
        std::this_thread::sleep_for(400ms);
    }
    auto ended = first.wait_end(30s);
    ASSERT_TRUE(ended) << first.text();
    const std::string text = first.text();
    EXPECT_EQ(ended->code, 0) << text;
    auto kv = first_words(text);
    EXPECT_EQ(kv["cast"].substr(kv["cast"].find(' ') + 1), "1920 1080 metadata") << text;
    const std::string token = kv["token"];
    EXPECT_NE(token, "-");
    EXPECT_EQ(kv["pool_dropped"], "0");
    EXPECT_EQ(kv["queue_dropped"], "0");
    EXPECT_EQ(kv["missed"], "0");
    EXPECT_NE(kv.count("finished"), 0u) << text;
    // Each move is seen at exactly its place, in order.
    const auto pointer = lines_starting(text, "pointer");
    std::size_t at = 0;
    for (auto [x, y] : moves) {
        const std::string want = " " + std::to_string(x) + " " + std::to_string(y);
        while (at < pointer.size() && !pointer[at].ends_with(want)) ++at;
        EXPECT_LT(at, pointer.size()) << "the pointer at " << x << "," << y << " was not seen:\n" << text;
    }
    // The pointer's image came with it: mutter's arrow, with its hot spot inside it.
    const auto images = lines_starting(text, "cursor");
    ASSERT_FALSE(images.empty()) << text;
    int w = 0, h = 0, hx = -1, hy = -1;
    std::istringstream(images.front()) >> w >> h >> hx >> hy;
    EXPECT_GE(w, 16);
    EXPECT_GE(h, 16);
    EXPECT_TRUE(hx >= 0 && hx < w && hy >= 0 && hy < h) << images.front();
    // The stream ticked 30 times a second and wrote every picture the compositor gave: each
    // scene frame at most once and in order. mutter itself leaves out frames (a few while its
    // cast starts, one now and then on a loaded machine: seen in the buffers it sends), so a
    // frame may be missing, but after the start never two in a row, and few in all.
    EXPECT_NEAR(std::stoi(kv["ticks"]), 120, 2);
    const int frames = frame_count(out_ / "first.mp4");
    EXPECT_EQ(kv["written"], std::to_string(frames));
    EXPECT_EQ(kv["written"], kv["complete"]);
    const auto numbers = test_support::scene_frame_numbers(out_ / "first.mp4", 1920);
    ASSERT_EQ(numbers.size(), static_cast<std::size_t>(frames));
    ASSERT_GT(numbers.size(), 50u);
    EXPECT_EQ(kv["superseded"], "0");
    long gaps = 0;
    for (std::size_t i = 1; i < numbers.size(); ++i) {
        ASSERT_GT(numbers[i], numbers[i - 1]) << "sample " << i;
        if (i < 4) continue;
        ASSERT_LE(numbers[i], numbers[i - 1] + 2) << "sample " << i;
        gaps += numbers[i] - numbers[i - 1] - 1;
    }
    EXPECT_LE(gaps, 4);
    EXPECT_NEAR(numbers.back() - numbers.front(), 60, 3);

    // The second recording with the token: no dialog.
    const std::size_t dialogs = session_->dialogs_opened();
    auto second = record({"--portal", "monitor", "--seconds", "1", "--restore-token", token}, "second");
    ASSERT_TRUE(second.wait_for("token", 10s)) << second.text() << session_->log("xdg-desktop-portal-gnome");
    ended = second.wait_end(30s);
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->code, 0) << second.text();
    EXPECT_EQ(session_->dialogs_opened(), dialogs);
    EXPECT_EQ(first_words(second.text())["token"], token);
}

// The user cancels the dialog: the start ends as cancelled, and nothing is recorded.
TEST_F(PortalStream, ACancelledDialogEndsTheStartAsCancelled) {
    auto r = record({"--portal", "monitor", "--seconds", "1"}, "cancelled");
    {
        const auto cancelled = session_->cancel_dialog(45s);
        ASSERT_TRUE(cancelled) << cancelled.error() << "\n" << session_->log("xdg-desktop-portal-gnome");
    }
    auto ended = r.wait_end(20s);
    ASSERT_TRUE(ended) << r.text();
    EXPECT_EQ(ended->code, 3) << r.text();
    EXPECT_TRUE(r.text().starts_with("cancelled ")) << r.text();
    EXPECT_FALSE(std::filesystem::exists(out_ / "cancelled.mp4"));
}

}  // namespace
}  // namespace orvo::platform

namespace orvo::platform {
namespace {

// A region is the monitor's stream cropped: the movie has the region's size and shows what
// lies there, and the pointer comes relative to the region's top left.
TEST_F(PortalStream, ARegionIsTheMonitorCroppedWithThePointerRelativeToIt) {
    open_scene({"--fullscreen", "--fps", "15"});
    ASSERT_FALSE(HasFatalFailure());
    auto r = record({"--portal", "monitor", "--seconds", "3", "--region", "0,100,800,600"}, "region");
    {
        const auto shared = session_->share_in_dialog(45s);
        ASSERT_TRUE(shared) << shared.error() << "\n" << session_->log("xdg-desktop-portal-gnome");
    }
    ASSERT_TRUE(r.wait_for("token", 20s)) << r.text();
    std::this_thread::sleep_for(800ms);
    ASSERT_TRUE(session_->move_pointer(300, 400));
    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(session_->move_pointer(1500, 900));  // outside the region
    auto ended = r.wait_end(30s);
    ASSERT_TRUE(ended) << r.text();
    const std::string text = r.text();
    EXPECT_EQ(ended->code, 0) << text;
    const auto pointer = lines_starting(text, "pointer");
    bool inside = false, left = false;
    for (const std::string& p : pointer) {
        inside = inside || p.ends_with(" 300 300");
        left = left || (inside && p.ends_with(" hidden"));
    }
    EXPECT_TRUE(inside && left) << text;
    const auto size = test_support::run({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                         "stream=width,height", "-of", "csv=p=0", (out_ / "region.mp4").string()});
    EXPECT_EQ(size.out, "800,600\n");
    // The scene's cells are above the region; its moving bar (white, 16 pixels wide) is in it.
    const auto grey = test_support::run({"ffmpeg", "-v", "error", "-i", (out_ / "region.mp4").string(), "-frames:v", "1",
                                         "-vf", "crop=800:2:0:0", "-f", "rawvideo", "-pix_fmt", "gray", "-"});
    ASSERT_EQ(grey.out.size(), 1600u);
    int white = 0;
    for (int x = 0; x < 800; ++x) white += static_cast<unsigned char>(grey.out[x]) > 200;
    EXPECT_NEAR(white, 16, 3) << "the region's top row shows the scene's bar, not its cells";
}

}  // namespace
}  // namespace orvo::platform
