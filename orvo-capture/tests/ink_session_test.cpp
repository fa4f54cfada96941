// The live ink session: its command line, the overlay's first line, the read-back of the
// stroke log into take time, and its failures, through a stand-in overlay; then one take's
// worth of drawing through the real orvo-ink on Xvfb.

#include "orvo_capture/helper_command.hpp"
#include "orvo_capture/host_clock.hpp"
#include "orvo_capture/ink_session.hpp"

#include "orvo_i18n/text.hpp"
#include "orvo_test_support/scoped_env.hpp"
#include "orvo_test_support/temp_dir.hpp"
#include "orvo_test_support/x11_environment.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fstream>
#include <string>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace orvo::capture::ink {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::ScopedEnv;
using test_support::TempDir;
namespace ts = orvo::test_support;

ts::X11Server* server = nullptr;
const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new ts::SharedX11Server({.window_manager = true}, server));

constexpr std::int64_t kSecond = 1'000'000'000;
Tick seconds(double s) { return Tick::from_seconds(s); }
Tick nanoseconds(std::int64_t ns) { return Tick::from_units(ns, kSecond); }

TEST(InkArguments, FrameCoordinatesAreShortestWithoutExponent) {
    const std::pair<double, std::string_view> cases[] = {
        {0, "0"}, {25, "25"}, {1440, "1440"}, {875.5, "875.5"}, {-0.5, "-0.5"}, {0.0001, "0.0001"}, {1e21, "1000000000000000000000"},
        {0.1, "0.1"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(frame_argument(value), text) << value;
}

TEST(InkArguments, TheOverlaysFirstLine) {
    const std::pair<std::string_view, std::optional<std::uint32_t>> cases[] = {
        {" 42", 42},  {"+42", 42},        {"42\r", 42},  {"0", 0},
        {"", std::nullopt}, {"-42", std::nullopt}, {"4x", std::nullopt}, {"4294967296", std::nullopt},
        {"++1", std::nullopt},
    };
    for (const auto& [line, want] : cases) {
        const auto got = parse_window_line(line);
        EXPECT_EQ(got.has_value(), want.has_value()) << "'" << line << "'";
        if (got && want) {
            EXPECT_EQ(*got, *want);
        }
    }
    EXPECT_EQ(parse_window_line("").error(), "cannot parse integer from empty string");
}

std::string stroke_line(std::string_view tool, std::int64_t end, std::vector<std::int64_t> ats, bool constrained = false) {
    std::string points;
    for (std::int64_t at : ats) {
        if (!points.empty()) points += ",";
        points += "{\"x\":0.25,\"at\":" + std::to_string(at) + ",\"y\":0.5" + (constrained ? ",\"constrained\":true" : "") + "}";
    }
    return "{\"points\":[" + points + "],\"end\":" + std::to_string(end) + ",\"color\":[1,2,3],\"tool\":\"" +
           std::string(tool) + "\"}\n";
}

TEST(InkReadBack, StrokesInTakeTime) {
    const std::int64_t start = 100 * kSecond;
    const Tick duration = seconds(10);
    // One stroke per case: its log line and what it becomes.
    struct Case {
        const char* what;
        std::string line;
        core::InkDisappearance mode;
        bool kept;
        std::size_t points = 0;
        Tick first, release, end;
    };
    const Case cases[] = {
        {"a point at the stroke's end is dropped", stroke_line("pen", start + 2 * kSecond, {start + kSecond, start + 2 * kSecond}),
         core::InkDisappearance::instant, true, 1, seconds(1), seconds(2), seconds(2)},
        {"ending after the take: the duration, points before it", stroke_line("oval", start + 12 * kSecond,
                                                                            {start + 9 * kSecond, start + 10 * kSecond, start + 11 * kSecond}, true),
         core::InkDisappearance::instant, true, 1, seconds(9), seconds(10), seconds(10)},
        {"drawn after the take", stroke_line("pen", start + 13 * kSecond, {start + 11 * kSecond}), core::InkDisappearance::fade,
         false, 0, {}, {}, {}},
        {"a point before the start is at 0", stroke_line("marker", start + kSecond, {start - kSecond, start + 500'000'000}),
         core::InkDisappearance::instant, true, 2, Tick{}, seconds(1), seconds(1)},
        {"finished before the start", stroke_line("arrow", start - 1, {start - 5}), core::InkDisappearance::fade, false, 0, {}, {}, {}},
        {"with fade, ending 1 s before the end", stroke_line("line", start + 9 * kSecond, {start + 8 * kSecond}),
         core::InkDisappearance::fade, true, 1, seconds(8), seconds(9), seconds(10)},
        {"with fade, well inside the take", stroke_line("rounded_square", start + 3 * kSecond, {start + kSecond}),
         core::InkDisappearance::fade, true, 1, seconds(1), seconds(3), seconds(4.5)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto strokes = strokes_from_log(c.line, start, duration, c.mode);
        ASSERT_TRUE(strokes.has_value()) << strokes.error().to_string();
        ASSERT_EQ(strokes->size(), c.kept ? 1u : 0u);
        if (!c.kept) continue;
        const core::InkStroke& s = strokes->front();
        ASSERT_EQ(s.points->size(), c.points);
        EXPECT_EQ(s.points->front().at, c.first);
        EXPECT_EQ(s.released_at, c.release);
        EXPECT_EQ(s.end, c.end);
        EXPECT_EQ(s.color, (core::Rgb{1, 2, 3}));
        EXPECT_FLOAT_EQ(s.points->front().x, 0.25f);
    }
    // The constraint and the tool survive; the log's order is kept.
    const std::string two = stroke_line("oval", start + 2 * kSecond, {start + kSecond}, true) +
                            stroke_line("pen", start + kSecond, {start + 1});
    auto both = strokes_from_log(two, start, duration, core::InkDisappearance::fade);
    ASSERT_TRUE(both.has_value());
    ASSERT_EQ(both->size(), 2u);
    EXPECT_EQ((*both)[0].tool, core::InkTool::oval);
    EXPECT_TRUE((*both)[0].points->front().constrained);
    EXPECT_EQ((*both)[1].tool, core::InkTool::pen);
    EXPECT_FALSE((*both)[1].points->front().constrained);
    EXPECT_EQ((*both)[1].points->front().at, nanoseconds(1));
}

TEST(InkReadBack, AnyLineThatIsNotAStrokeFailsTheWhole) {
    const std::int64_t start = 0;
    const std::string good = stroke_line("pen", 10, {1});
    const std::string cases[] = {
        good + "\n" + good,                                   // an empty line
        good + "{\"tool\":\"brush\",\"color\":[1,2,3],\"points\":[],\"end\":1}\n",
        good + "{\"tool\":\"pen\",\"color\":[1,2],\"points\":[],\"end\":1}\n",
        good + "{\"tool\":\"pen\",\"color\":[1,2,3],\"points\":[],\"end\":1,\"extra\":0}\n",
        good + "not json\n",
    };
    for (const std::string& text : cases) {
        auto strokes = strokes_from_log(text, start, seconds(1), core::InkDisappearance::fade);
        EXPECT_FALSE(strokes.has_value()) << text;
    }
    auto none = strokes_from_log("", start, seconds(1), core::InkDisappearance::fade);
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->empty());
}

// A stand-in overlay takes the place of orvo-ink in each case.
class StandInInkOverlay : public ::testing::Test {
protected:
    void SetUp() override { camera::set_helper_folder_for_tests(fs::path(ORVO_INK_STAND_IN_FOLDER)); }
    void TearDown() override {
        camera::set_helper_folder_for_tests(std::nullopt);
        Language::activate(Language::Ukrainian);
    }
    std::string note(const char* name) const {
        std::string s = notes.read(name);
        while (!s.empty() && s.back() == '\n') s.pop_back();
        return s;
    }
    bool reaped() const {
        const pid_t pid = std::stoi(note("pid"));
        return ::kill(pid, 0) != 0 && errno == ESRCH;
    }
    std::expected<InkSession, Error> open(InkLimits limits = {}) {
        return InkSession::open(take.path(), Rect{0, 25, 1440, 875.5}, std::nullopt, core::InkDisappearance::fade,
                                gesture_keys::GestureKeys{}, limits);
    }
    bool log_exists() const { return fs::exists(take / std::string(kLogName)); }

    TempDir notes, take;
    ScopedEnv notes_env{"ORVO_STAND_IN_NOTES", notes.path().string()};
    ScopedEnv mode{"ORVO_STAND_IN_INK", "window"};
    ScopedEnv window{"ORVO_STAND_IN_WINDOW", " 42"};
};

TEST_F(StandInInkOverlay, TheCommandLineAndTheWindowOfItsFirstLine) {
    auto session = open();
    ASSERT_TRUE(session.has_value()) << session.error().chain();
    EXPECT_EQ(session->window(), 42u);
    EXPECT_EQ(session->overlay().window, 42u);
    EXPECT_GT(session->overlay().pid, 0);
    EXPECT_EQ(note("args"), (take / "ink-capture.jsonl").string() + " 0 25 1440 875.5 0 1500 524288 131072 1048576");
    ASSERT_TRUE(session->start_logging().has_value());
    ASSERT_TRUE(session->start_logging().has_value());
    auto done = InkSession::finish(std::move(*session), 0, seconds(1));
    ASSERT_TRUE(done.has_value()) << done.error().chain();
    EXPECT_TRUE(done->strokes.empty());
    EXPECT_FALSE(done->notice.has_value());
    EXPECT_EQ(note("input"), "start\nstart");
    EXPECT_FALSE(log_exists());

    // A window, instant disappearance and other keys.
    auto other = InkSession::open(take.path(), Rect{-0.5, 12.5, 300, 200}, 77u, core::InkDisappearance::instant,
                                  gesture_keys::GestureKeys{gesture_keys::GestureKey::control, gesture_keys::GestureKey::option,
                                                            gesture_keys::GestureKey::shift},
                                  {});
    ASSERT_TRUE(other.has_value());
    EXPECT_EQ(note("args"), (take / "ink-capture.jsonl").string() + " -0.5 12.5 300 200 77 0 262144 524288 131072");
}

TEST_F(StandInInkOverlay, FirstLinesThatAreNoWindow) {
    struct Case {
        const char* line;
        std::string_view text;
    };
    const Case cases[] = {
        {"+42", ""},
        {"0", "missing drawing panel"},
        {"window 5", "invalid digit found in string"},
        {"", "cannot parse integer from empty string"},
    };
    for (const Case& c : cases) {
        ScopedEnv line("ORVO_STAND_IN_WINDOW", c.line);
        auto session = open();
        if (c.text.empty()) {
            ASSERT_TRUE(session.has_value());
            EXPECT_EQ(session->window(), 42u);
            continue;
        }
        ASSERT_FALSE(session.has_value()) << c.line;
        EXPECT_EQ(session.error().to_string(), c.text);
        EXPECT_TRUE(reaped());
        EXPECT_FALSE(log_exists());
    }
}

TEST_F(StandInInkOverlay, NoFirstLineWithinSixSecondsIsStartingDrawingPanel) {
    ScopedEnv silent("ORVO_STAND_IN_INK", "silent");
    const auto began = std::chrono::steady_clock::now();
    auto session = open();
    const auto waited = std::chrono::steady_clock::now() - began;
    ASSERT_FALSE(session.has_value());
    EXPECT_GE(waited, 6s);
    EXPECT_EQ(app_error(session.error()).message, "starting drawing panel");
    EXPECT_EQ(session.error().chain(), "starting drawing panel: timed out waiting on channel");
    EXPECT_TRUE(reaped());

    // An overlay that ends without a line leaves the reader an empty one.
    ScopedEnv gone("ORVO_STAND_IN_INK", "gone");
    auto ended = open();
    ASSERT_FALSE(ended.has_value());
    EXPECT_EQ(ended.error().chain(), "cannot parse integer from empty string");
    EXPECT_FALSE(log_exists());
}

TEST_F(StandInInkOverlay, AnOverlayThatDoesNotEndWithinFourSeconds) {
    ScopedEnv linger("ORVO_STAND_IN_INK", "linger");
    auto session = open();
    ASSERT_TRUE(session.has_value());
    const auto began = std::chrono::steady_clock::now();
    auto done = InkSession::finish(std::move(*session), 0, seconds(1));
    const auto waited = std::chrono::steady_clock::now() - began;
    ASSERT_FALSE(done.has_value());
    EXPECT_EQ(done.error().to_string(), "drawing panel did not finish");
    EXPECT_GE(waited, 4s);
    EXPECT_TRUE(reaped());
}

TEST_F(StandInInkOverlay, AFailedOverlayAndAClosedInput) {
    {
        ScopedEnv fail("ORVO_STAND_IN_INK", "fail");
        auto session = open();
        ASSERT_TRUE(session.has_value());
        auto done = InkSession::finish(std::move(*session), 0, seconds(1));
        ASSERT_FALSE(done.has_value());
        EXPECT_EQ(done.error().to_string(), "drawing panel stopped unexpectedly");
        EXPECT_FALSE(log_exists());
    }
    auto session = open();
    ASSERT_TRUE(session.has_value());
    session->close_input();
    EXPECT_FALSE(session->input_open());
    auto refused = session->start_logging();
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().to_string(), "closed drawing panel");
}

TEST_F(StandInInkOverlay, ClosingTheInputTwiceClosesItOnceAndLaterStartsAreRefused) {
    auto session = open();
    ASSERT_TRUE(session.has_value()) << session.error().chain();
    session->close_input();
    // The number the input had is free again: a pipe made now may take it, and the
    // second close must leave that pipe alone.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    session->close_input();
    EXPECT_NE(::fcntl(fds[0], F_GETFD), -1);
    EXPECT_NE(::fcntl(fds[1], F_GETFD), -1);
    ::close(fds[0]);
    ::close(fds[1]);
    EXPECT_FALSE(session->input_open());
    auto refused = session->start_logging();
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().to_string(), "closed drawing panel");
    // The overlay saw the end of its input and nothing else.
    auto done = InkSession::finish(std::move(*session), 0, seconds(1));
    ASSERT_TRUE(done.has_value()) << done.error().chain();
    EXPECT_EQ(note("input"), "");
}

TEST_F(StandInInkOverlay, TheDrawingLimitNoticeInBothLanguages) {
    ScopedEnv limit("ORVO_STAND_IN_INK", "limit");
    for (Language language : {Language::English, Language::Ukrainian}) {
        Language::activate(language);
        auto session = open();
        ASSERT_TRUE(session.has_value());
        auto done = InkSession::finish(std::move(*session), 0, seconds(1));
        ASSERT_TRUE(done.has_value()) << done.error().chain();
        ASSERT_TRUE(done->notice.has_value());
        EXPECT_EQ(done->notice->get(), language == Language::English ? "The drawing limit for this take was reached."
                                                                     : "Досягнуто межі кількості штрихів у цьому дублі.");
    }
}

TEST_F(StandInInkOverlay, ALogOfSixteenMebibytesIsReadAndOneByteMoreIsNot) {
    // One stroke line padded with spaces inside the object to the exact size.
    auto padded = [](std::size_t size) {
        std::string line = stroke_line("pen", 10, {1});
        line.pop_back();
        line.pop_back();  // the closing brace
        line.append(size - line.size() - 2, ' ');
        return line + "}\n";
    };
    for (std::size_t size : {std::size_t{kLogLimit}, std::size_t{kLogLimit + 1}}) {
        auto session = open();
        ASSERT_TRUE(session.has_value());
        {
            std::ofstream out(session->log_path(), std::ios::binary | std::ios::trunc);
            out << padded(size);
        }
        ASSERT_EQ(fs::file_size(session->log_path()), size);
        auto done = InkSession::finish(std::move(*session), 0, seconds(1));
        if (size == kLogLimit) {
            ASSERT_TRUE(done.has_value()) << done.error().chain();
            EXPECT_EQ(done->strokes.size(), 1u);
        } else {
            ASSERT_FALSE(done.has_value());
            EXPECT_EQ(done.error().to_string(), "drawing data exceeds limit");
        }
        EXPECT_FALSE(log_exists());
    }
}

TEST_F(StandInInkOverlay, DroppingASessionKillsTheOverlayAndDeletesTheLog) {
    ScopedEnv linger("ORVO_STAND_IN_INK", "window");
    {
        auto session = open();
        ASSERT_TRUE(session.has_value());
        std::ofstream(session->log_path()) << stroke_line("pen", 10, {1});
        InkSession moved = std::move(*session);
        EXPECT_TRUE(log_exists());
    }
    EXPECT_TRUE(reaped());
    EXPECT_FALSE(log_exists());
}

// The real overlay over the middle of the screen: an Alt drag after "start" comes back as a
// pen stroke in take time, and the log is gone afterwards.
TEST(InkSessionLive, AStrokeDrawnWithTheRealOverlay) {
    ASSERT_NE(server, nullptr);
    TempDir take;
    auto session = InkSession::open(take.path(), Rect{200, 100, 800, 600}, std::nullopt, core::InkDisappearance::fade,
                                    gesture_keys::GestureKeys{});
    ASSERT_TRUE(session.has_value()) << session.error().chain();
    EXPECT_NE(session->window(), 0u);
    const std::int64_t start = host_time_ns();
    ASSERT_TRUE(session->start_logging().has_value());
    std::this_thread::sleep_for(150ms);
    auto xdotool = [](std::vector<std::string> args) {
        auto r = server->client("xdotool", args);
        ASSERT_TRUE(r.has_value()) << r.error();
    };
    xdotool({"keydown", "alt", "sleep", "0.15", "mousemove", "400", "400", "mousedown", "1", "mousemove", "500", "420",
             "sleep", "0.03", "mousemove", "600", "440", "sleep", "0.03", "mouseup", "1", "sleep", "0.05", "keyup", "alt",
             "sleep", "0.15"});
    session->close_input();
    auto done = InkSession::finish(std::move(*session), start, seconds(60));
    ASSERT_TRUE(done.has_value()) << done.error().chain();
    ASSERT_EQ(done->strokes.size(), 1u);
    const core::InkStroke& s = done->strokes[0];
    EXPECT_EQ(s.tool, core::InkTool::pen);
    EXPECT_EQ(s.color, (core::Rgb{255, 196, 48}));
    ASSERT_EQ(s.points->size(), 3u);
    EXPECT_FLOAT_EQ(s.points->front().x, 0.25f);
    EXPECT_FLOAT_EQ(s.points->front().y, 0.5f);
    EXPECT_GT(s.points->front().at, Tick{});
    ASSERT_TRUE(s.released_at.has_value());
    EXPECT_GT(*s.released_at, s.points->back().at);
    EXPECT_EQ(s.end, *s.released_at + core::InkStroke::fade_time());
    EXPECT_FALSE(fs::exists(take / std::string(kLogName)));
}

}  // namespace
}  // namespace orvo::capture::ink
