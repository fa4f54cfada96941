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

std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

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

// A program of the session's user whose standard output goes to a file.
struct Running {
    Child child;
    std::filesystem::path out;
    std::string text() const { return read_text(out); }
    // Waits until the output holds `what`; false after `limit` or once the program ended.
    bool wait_for(const std::string& what, std::chrono::milliseconds limit) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until) {
            if (text().find(what) != std::string::npos) return true;
            if (auto ended = child.try_wait(); ended && *ended) return text().find(what) != std::string::npos;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }
};

Running start_as_user(const GnomeSession& session, const std::filesystem::path& program, std::vector<std::string> args,
                      const std::filesystem::path& out) {
    const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    EXPECT_GE(fd, 0);
    auto child = spawn(session.as_session_user({program, std::move(args), Stdio::null(), Stdio::descriptor(fd),
                                                Stdio::inherit(), {}}));
    ::close(fd);
    EXPECT_TRUE(child) << program;
    return {std::move(*child), out};
}

// The scene's frame number in each frame of the movie: 16-pixel cells along the top of the
// picture from x = left, bit 0 first, white for 1; -1 where a cell is neither.
std::vector<long> scene_frame_numbers(const std::filesystem::path& movie, int width, int left, int cells) {
    const auto r = test_support::run({"ffmpeg", "-v", "error", "-i", movie.string(), "-vf", "crop=iw:16:0:0", "-f",
                                      "rawvideo", "-pix_fmt", "gray", "-vsync", "passthrough", "-"},
                                     test_support::Stderr::capture);
    std::vector<long> numbers;
    const std::size_t size = static_cast<std::size_t>(width) * 16;
    for (std::size_t at = 0; r.ok() && at + size <= r.out.size(); at += size) {
        long n = 0;
        for (int k = 0; k < cells && n >= 0; ++k) {
            const int v = static_cast<unsigned char>(r.out[at + 8 * static_cast<std::size_t>(width) + left + 16 * k + 8]);
            if (v > 200) n |= 1L << k;
            else if (v > 55) n = -1;
        }
        numbers.push_back(n);
    }
    return numbers;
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
    void TearDown() override {
        for (auto& r : running_) {
            ::kill(r.child.pid(), SIGTERM);
            (void)r.child.wait_for(3000ms, 10ms);
        }
        running_.clear();
        session_.reset();
    }
    // The animated scene over the whole monitor.
    void open_scene(std::vector<std::string> args) {
        running_.push_back(start_as_user(*session_, ORVO_WAYLAND_SCENE, std::move(args), out_ / "scene.log"));
        ASSERT_TRUE(running_.back().wait_for("ready", 10s)) << running_.back().text() << session_->log("mutter");
    }
    Running record(std::vector<std::string> args, const std::string& name) {
        args.insert(args.begin(), {"--out", (out_ / (name + ".mp4")).string()});
        return start_as_user(*session_, ORVO_SCREEN_RECORD, std::move(args), out_ / (name + ".txt"));
    }

    std::optional<GnomeSession> session_;
    std::filesystem::path out_;
    std::vector<Running> running_;
};

// The user shares the monitor in the dialog: the movie shows every frame the scene drew, in
// order and none dropped (the scene draws 15 a second: mutter's software renderer paints
// about 22 full-screen pictures a second on a loaded test machine, so a scene of 30 would be
// thinned by the compositor, not by us), the pointer comes apart from the picture at exactly
// the places the test moved it to, and the portal gives a restore token with which a second
// recording starts at once, without a dialog.
TEST_F(PortalStream, AMonitorInTheDialogRecordsTheSceneAndThePointerAndItsTokenSkipsTheDialog) {
    open_scene({"--fullscreen", "--fps", "15"});
    Running first = record({"--portal", "monitor", "--seconds", "4"}, "first");
    ASSERT_TRUE(session_->share_in_dialog(20s)) << session_->log("xdg-desktop-portal-gnome");
    ASSERT_TRUE(first.wait_for("token", 20s)) << first.text() << session_->log("xdg-desktop-portal");
    std::this_thread::sleep_for(800ms);
    const std::vector<std::pair<int, int>> moves = {{300, 200}, {1500, 900}, {17, 1033}};
    for (auto [x, y] : moves) {
        ASSERT_TRUE(session_->move_pointer(x, y));
        std::this_thread::sleep_for(400ms);
    }
    auto ended = first.child.wait_for(30s, 20ms);
    ASSERT_TRUE(ended && *ended) << first.text();
    const std::string text = first.text();
    EXPECT_EQ((*ended)->code, 0) << text;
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
    // The stream ticked 30 times a second and wrote every change: each scene frame from the
    // first shown on, once and in order (the first sample is taken at the start whatever the
    // damage says, so its frame may come once more).
    EXPECT_NEAR(std::stoi(kv["ticks"]), 120, 2);
    const int frames = frame_count(out_ / "first.mp4");
    EXPECT_EQ(kv["written"], std::to_string(frames));
    EXPECT_EQ(kv["written"], kv["complete"]);
    const auto numbers = scene_frame_numbers(out_ / "first.mp4", 1920, 0, 16);
    ASSERT_EQ(numbers.size(), static_cast<std::size_t>(frames));
    ASSERT_GT(numbers.size(), 50u);
    const std::size_t from = numbers.size() > 1 && numbers[1] == numbers[0] ? 2 : 1;
    for (std::size_t i = from; i < numbers.size(); ++i) ASSERT_EQ(numbers[i], numbers[i - 1] + 1) << "sample " << i;
    EXPECT_NEAR(numbers.back() - numbers.front(), 60, 3);

    // The second recording with the token: no dialog.
    const std::size_t dialogs = session_->dialogs_opened();
    Running second = record({"--portal", "monitor", "--seconds", "1", "--restore-token", token}, "second");
    ASSERT_TRUE(second.wait_for("token", 10s)) << second.text() << session_->log("xdg-desktop-portal-gnome");
    ended = second.child.wait_for(30s, 20ms);
    ASSERT_TRUE(ended && *ended);
    EXPECT_EQ((*ended)->code, 0) << second.text();
    EXPECT_EQ(session_->dialogs_opened(), dialogs);
    EXPECT_EQ(first_words(second.text())["token"], token);
}

// The user cancels the dialog: the start ends as cancelled, and nothing is recorded.
TEST_F(PortalStream, ACancelledDialogEndsTheStartAsCancelled) {
    Running r = record({"--portal", "monitor", "--seconds", "1"}, "cancelled");
    ASSERT_TRUE(session_->cancel_dialog(20s)) << session_->log("xdg-desktop-portal-gnome");
    auto ended = r.child.wait_for(20s, 20ms);
    ASSERT_TRUE(ended && *ended) << r.text();
    EXPECT_EQ((*ended)->code, 3) << r.text();
    EXPECT_TRUE(r.text().starts_with("cancelled ")) << r.text();
    EXPECT_FALSE(std::filesystem::exists(out_ / "cancelled.mp4"));
}

}  // namespace
}  // namespace orvo::platform
