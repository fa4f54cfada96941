#include "orvo_test_support/run.hpp"
#include "orvo_test_support/sway_session.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

namespace orvo::test_support {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

#define SKIP_WITHOUT_SWAY()                                                             \
    if (auto missing = SwaySession::unavailable()) GTEST_SKIP() << "no wlroots session: " << *missing

// A process that has ended (a zombie whose parent is gone has ended too).
bool running(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    const auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

bool all_end(const std::vector<pid_t>& pids, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
        bool any = false;
        for (pid_t pid : pids) any = any || running(pid);
        if (!any) return true;
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(50ms);
    }
}

// The red, green and blue of a pixel of a PNG.
std::array<int, 3> pixel(const fs::path& png, int x, int y) {
    const auto r = run({"ffmpeg", "-v", "error", "-i", png.string(), "-vf",
                        "crop=1:1:" + std::to_string(x) + ":" + std::to_string(y), "-f", "rawvideo", "-pix_fmt", "rgb24", "-"},
                       Stderr::capture);
    if (!r.ok() || r.out.size() != 3) return {-1, -1, -1};
    return {static_cast<unsigned char>(r.out[0]), static_cast<unsigned char>(r.out[1]), static_cast<unsigned char>(r.out[2])};
}

// How many pixels of the square of `size` at (x, y) differ from the output's background.
int drawn_pixels(const fs::path& png, int x, int y, int size) {
    const auto r = run({"ffmpeg", "-v", "error", "-i", png.string(), "-vf",
                        "crop=" + std::to_string(size) + ":" + std::to_string(size) + ":" + std::to_string(x) + ":" +
                            std::to_string(y),
                        "-f", "rawvideo", "-pix_fmt", "rgb24", "-"},
                       Stderr::capture);
    int n = 0;
    for (std::size_t i = 0; r.ok() && i + 2 < r.out.size(); i += 3)
        if (std::abs(static_cast<unsigned char>(r.out[i]) - 0x20) > 8 || std::abs(static_cast<unsigned char>(r.out[i + 1]) - 0x40) > 8 ||
            std::abs(static_cast<unsigned char>(r.out[i + 2]) - 0x60) > 8)
            ++n;
    return n;
}

// The session's portal answers its own user with wlroots' source types (monitors) and cursor
// modes (hidden, embedded: no metadata); sway draws the cursor where its seat command puts
// it and shows a terminal window; when the fixture ends every process it started has ended
// and its folder is gone.
TEST(SwaySessionFixture, ThePortalAnswersTheCursorMovesAndEverythingStopsWithTheFixture) {
    SKIP_WITHOUT_SWAY();
    std::vector<pid_t> pids;
    fs::path home;
    {
        auto session = SwaySession::start();
        ASSERT_TRUE(session) << session.error();
        pids = session->pids();
        home = session->home();
        ASSERT_GE(pids.size(), 6u);
        for (auto [property, expected] : {std::pair{"AvailableSourceTypes", "uint32 1"},    // monitor
                                          std::pair{"AvailableCursorModes", "uint32 3"}}) {  // hidden | embedded
            auto answer = session->screencast_property(property);
            ASSERT_TRUE(answer) << answer.error();
            EXPECT_NE(answer->find(expected), std::string::npos) << property << ": " << *answer;
        }
        // The seat has the virtual pointer.
        auto seats = session->swaymsg({"-t", "get_seats"});
        ASSERT_TRUE(seats) << seats.error();
        EXPECT_NE(seats->find("virtual pointer"), std::string::npos) << *seats;

        // The cursor is drawn where the seat command puts it, and nowhere else.
        const fs::path shots = session->user_folder("shots");
        auto grim = platform::find_program("grim", platform::path_folders("/usr/bin:/bin"));
        ASSERT_TRUE(grim) << "grim is not installed";
        ASSERT_TRUE(session->move_pointer(300, 200));
        std::this_thread::sleep_for(300ms);
        auto first = session->run(*grim, {(shots / "first.png").string()});
        ASSERT_TRUE(first && first->status.success()) << (first ? first->err : first.error().message());
        ASSERT_TRUE(session->move_pointer(1500, 900));
        std::this_thread::sleep_for(300ms);
        auto second = session->run(*grim, {(shots / "second.png").string()});
        ASSERT_TRUE(second && second->status.success());
        EXPECT_GT(drawn_pixels(shots / "first.png", 300, 200, 24), 20);
        EXPECT_EQ(drawn_pixels(shots / "first.png", 1500, 900, 24), 0);
        EXPECT_GT(drawn_pixels(shots / "second.png", 1500, 900, 24), 20);
        EXPECT_EQ(drawn_pixels(shots / "second.png", 300, 200, 24), 0);
        EXPECT_EQ((pixel(shots / "first.png", 1000, 700)), (std::array<int, 3>{0x20, 0x40, 0x60}));

        // A terminal window takes the output (sway tiles it over the whole of it).
        ASSERT_TRUE(session->open_text_window("fixture-text", "known text: The quick brown fox 1234567890"));
        bool shown = false;
        for (int i = 0; i < 50 && !shown; ++i) {
            std::this_thread::sleep_for(100ms);
            auto tree = session->swaymsg({"-t", "get_tree"});
            shown = tree && tree->find("\"app_id\": \"fixture-text\"") != std::string::npos;
        }
        EXPECT_TRUE(shown) << "no foot window in sway's tree";
        std::this_thread::sleep_for(500ms);
        auto third = session->run(*grim, {(shots / "third.png").string()});
        ASSERT_TRUE(third && third->status.success());
        EXPECT_NE((pixel(shots / "third.png", 1000, 700)), (std::array<int, 3>{0x20, 0x40, 0x60}));
    }
    for (pid_t pid : pids) EXPECT_FALSE(running(pid)) << "process " << pid << " outlived the fixture";
    EXPECT_FALSE(fs::exists(home));
}

// A test program killed outright (SIGKILL, no destructor runs) takes the session with it.
TEST(SwaySessionFixture, EverythingStopsWhenTheTestProgramIsKilled) {
    SKIP_WITHOUT_SWAY();
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t test = ::fork();
    ASSERT_GE(test, 0);
    if (test == 0) {
        ::close(report[0]);
        auto session = SwaySession::start();
        std::string text;
        if (session) {
            text = session->home().parent_path().string() + "\n";
            for (pid_t pid : session->pids()) text += std::to_string(pid) + "\n";
        }
        text += "end\n";
        (void)!::write(report[1], text.data(), text.size());
        ::pause();
        ::_exit(0);
    }
    ::close(report[1]);
    std::string text;
    char buffer[256];
    for (ssize_t n; text.find("end\n") == std::string::npos && (n = ::read(report[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    ::close(report[0]);
    ::kill(test, SIGKILL);
    ::waitpid(test, nullptr, 0);
    std::istringstream lines(text);
    std::string folder, line;
    std::getline(lines, folder);
    std::vector<pid_t> pids;
    while (std::getline(lines, line) && line != "end") pids.push_back(static_cast<pid_t>(std::stol(line)));
    ASSERT_GE(pids.size(), 6u) << text;
    EXPECT_TRUE(all_end(pids, 10s)) << "the session outlived its killed test program";
    std::error_code ec;
    fs::remove_all(folder, ec);
}

}  // namespace
}  // namespace orvo::test_support
