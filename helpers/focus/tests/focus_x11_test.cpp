// orvo-focus against a GTK 3 window on a private accessibility bus, under
// Xvfb with openbox.

#include "orvo_capture/host_clock.hpp"
#include "orvo_test_support/run.hpp"
#include "orvo_test_support/temp_dir.hpp"
#include "orvo_test_support/typing_app.hpp"
#include "orvo_test_support/x11_environment.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <fmt/format.h>
#include <sstream>
#include <thread>

#include <unistd.h>

namespace {

using namespace std::chrono_literals;
namespace ts = orvo::test_support;
using Box = ts::TypingApp::Box;

ts::X11Server* server = nullptr;
const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new ts::SharedX11Server({.window_manager = true}, server));

// One window for every case of the program: its bus takes a while to start.
ts::TypingApp* app = nullptr;

class FocusFixture : public ::testing::Environment {
public:
    void SetUp() override {
        auto started = ts::TypingApp::start(*server);
        ASSERT_TRUE(started.has_value()) << started.error();
        app_.emplace(std::move(*started));
        app = &*app_;
    }
    void TearDown() override {
        app = nullptr;
        app_.reset();
    }

private:
    std::optional<ts::TypingApp> app_;
};
const auto* const kFocusEnvironment = ::testing::AddGlobalTestEnvironment(new FocusFixture);

// An accessibility bus that does not answer: nothing listens at these addresses.
const ts::TempDir& nothing_here() {
    static ts::TempDir dir;
    return dir;
}
std::vector<std::string> without_bus() {
    return {server->display_env(), "AT_SPI_BUS_ADDRESS=unix:path=" + nothing_here().file("no-accessibility-bus"),
            "DBUS_SESSION_BUS_ADDRESS=unix:path=" + nothing_here().file("no-session-bus")};
}
std::vector<std::string> with_bus() { return {server->display_env(), app->bus_env(), "AT_SPI_BUS_ADDRESS="}; }

orvo::platform::SpawnRequest focus_command(std::vector<std::string> args, std::vector<std::string> env) {
    orvo::platform::SpawnRequest r;
    r.program = ORVO_FOCUS;
    r.args = std::move(args);
    r.env = std::move(env);
    return r;
}

ts::RunResult run_focus(std::vector<std::string> args, std::vector<std::string> env) {
    args.insert(args.begin(), ORVO_FOCUS);
    return ts::run(args, ts::Stderr::capture, env);
}

void xdotool(const std::vector<std::string>& args) {
    auto r = server->client("xdotool", args);
    ASSERT_TRUE(r.has_value()) << r.error();
}

void activate(std::uint32_t window) { xdotool({"windowactivate", "--sync", std::to_string(window)}); }

std::uint32_t active_window() {
    auto r = server->client("xprop", {"-root", "_NET_ACTIVE_WINDOW"});
    if (!r) return 0;
    const auto hash = r->rfind("# ");
    if (hash == std::string::npos) return 0;
    return static_cast<std::uint32_t>(std::stoul(r->substr(hash + 2), nullptr, 16));
}

// The probe program with a pipe on each stream.
struct Probe {
    ts::PipedChild child;

    static Probe start(std::uint32_t window, std::int32_t excluded, std::vector<std::string> env = with_bus()) {
        auto c = ts::PipedChild::start(focus_command({std::to_string(window), std::to_string(excluded)}, std::move(env)));
        if (!c) throw std::runtime_error(c.error());
        return Probe{std::move(*c)};
    }

    void line(const std::string& text) { ASSERT_TRUE(child.write(text + "\n")); }
    void request(std::int64_t tick, const Box& frame, std::int32_t pid = 0, std::int64_t age_ns = 0) {
        line(fmt::format("{} {} {} {} {} {} {}", tick, orvo::capture::host_time_ns() - age_ns, pid, frame.x, frame.y,
                         frame.width, frame.height));
    }
    // The next answer: its tick and the point it names in the frame.
    struct Answer {
        std::int64_t tick = 0;
        double nx = 0, ny = 0;
        bool at_pointer = false;  // "tick pointer": no place on the screen
    };
    std::optional<Answer> answer(std::chrono::milliseconds limit = 5000ms) {
        const auto l = child.next_line(limit);
        if (!l) return std::nullopt;
        std::istringstream in(*l);
        Answer a;
        std::string nx, ny;
        in >> a.tick >> nx >> ny;
        a.at_pointer = nx == "pointer" && ny.empty();
        std::from_chars(nx.data(), nx.data() + nx.size(), a.nx);
        std::from_chars(ny.data(), ny.data() + ny.size(), a.ny);
        return a;
    }
    // Ends the input: the exit status and whatever was still written.
    std::pair<int, std::string> finish() {
        child.close_input();
        const auto status = child.wait_for(10s);
        return {status ? status->code : -1, child.rest_of_output()};
    }
};

// Requests spread over three seconds, for a program that must stay silent: a
// request read only after the program's start has become stale, so the later
// ones are the ones that show the silence.
void spread_requests(Probe& p, const Box& frame) {
    for (int tick = 0; tick < 30; ++tick) {
        p.request(tick, frame);
        std::this_thread::sleep_for(100ms);
    }
}

// A frame around the whole screen, away from the origin so the division shows.
const Box kScreen{10, 20, 1800, 1000};

// Requests until the first answer: the window's accessible objects reach the
// bus a moment after it appears. The tick of the answer is the request's.
std::optional<Probe::Answer> first_answer(Probe& p, const Box& frame) {
    for (std::int64_t tick = 1000; tick < 1080; ++tick) {
        p.request(tick, frame);
        if (auto a = p.answer(250ms)) return a;
    }
    return std::nullopt;
}

void expect_at(const Probe::Answer& a, const Box& frame, double x, double y) {
    EXPECT_NEAR(frame.x + a.nx * frame.width, x, 1.0);
    EXPECT_NEAR(frame.y + a.ny * frame.height, y, 1.0);
}

class ProbeOnFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(app, nullptr);
        activate(app->window());
    }
    void focus(const std::string& widget) {
        auto r = app->focus(widget);
        ASSERT_TRUE(r.has_value()) << r.error();
    }
    Box caret() {
        auto r = app->caret();
        EXPECT_TRUE(r.has_value()) << r.error();
        return r.value_or(Box{});
    }
    Box frame(const std::string& widget) {
        auto r = app->frame(widget);
        EXPECT_TRUE(r.has_value()) << r.error();
        return r.value_or(Box{});
    }
};

TEST_F(ProbeOnFixture, EntryAndTextViewCaretsWithinAPixel) {
    focus("entry");
    ASSERT_TRUE(app->position(5));
    Box c = caret();
    Probe p = Probe::start(0, 0);
    auto a = first_answer(p, kScreen);
    ASSERT_TRUE(a);
    expect_at(*a, kScreen, c.x, c.y + c.height / 2);

    // A frame of its own: the answer is relative to it.
    const Box part{c.x - 40, c.y - 30, 300, 90};
    p.request(7, part);
    a = p.answer();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->tick, 7);
    expect_at(*a, part, c.x, c.y + c.height / 2);

    // At the end of the text: the caret after the last character.
    ASSERT_TRUE(app->position(11));
    c = caret();
    p.request(9, kScreen);
    a = p.answer();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->tick, 9);
    expect_at(*a, kScreen, c.x, c.y + c.height / 2);

    focus("text");
    ASSERT_TRUE(app->position(14));  // the second line
    c = caret();
    p.request(8, kScreen);
    a = p.answer();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->tick, 8);
    expect_at(*a, kScreen, c.x, c.y + c.height / 2);
    EXPECT_EQ(p.finish(), std::make_pair(0, std::string()));
}

TEST_F(ProbeOnFixture, SelectionAnsweredAtTheCentreOfItsCharacters) {
    focus("entry");
    ASSERT_TRUE(app->position(2));
    const Box from = caret();
    ASSERT_TRUE(app->position(6));
    const Box to = caret();
    ASSERT_TRUE(app->select(2, 6));
    Probe p = Probe::start(0, 0);
    const auto a = first_answer(p, kScreen);
    ASSERT_TRUE(a);
    expect_at(*a, kScreen, (from.x + to.x) / 2, from.y + from.height / 2);
    EXPECT_EQ(p.finish(), std::make_pair(0, std::string()));
}

TEST_F(ProbeOnFixture, PasswordAndButtonNeverAnswered) {
    for (const std::string widget : {"password", "button"}) {
        Probe p = Probe::start(0, 0);
        focus("entry");
        ASSERT_TRUE(first_answer(p, kScreen)) << widget;
        // The focus stays where it is until the program has handled every line and ended.
        focus(widget);
        for (int tick = 0; tick < 5; ++tick) p.request(tick, kScreen);
        EXPECT_EQ(p.finish(), std::make_pair(0, std::string())) << widget;
    }
}

TEST_F(ProbeOnFixture, CaretOutsideTheFrameIsSilentThoughTheEntryOverlapsIt) {
    focus("entry");
    ASSERT_TRUE(app->position(9));
    const Box c = caret();
    const Box entry = frame("entry");
    Probe p = Probe::start(0, 0);
    ASSERT_TRUE(first_answer(p, kScreen));
    // The entry's left part, short of the caret.
    p.request(1, Box{entry.x, entry.y, c.x - entry.x - 4, entry.height});
    p.request(2, kScreen);
    const auto a = p.answer();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->tick, 2);
    EXPECT_EQ(p.finish(), std::make_pair(0, std::string()));
}

TEST_F(ProbeOnFixture, TextElementWithoutARangeFallsBackToItsPartInsideTheFrame) {
    focus("bare");
    const Box bare = frame("bare");
    Probe p = Probe::start(0, 0);
    const Box part{bare.x - 100, bare.y - 10, 200, bare.height + 60};
    const auto a = first_answer(p, part);
    ASSERT_TRUE(a);
    // Inside the frame: x from bare.x to bare.x + 100, y over the element's whole height.
    expect_at(*a, part, bare.x + 50, bare.y + bare.height / 2);
    EXPECT_GT(a->nx, 0);
    EXPECT_LT(a->nx, 1);
    // Outside the element altogether: nothing.
    p.request(1, Box{bare.x + bare.width + 10, bare.y, 50, 50});
    EXPECT_EQ(p.finish(), std::make_pair(0, std::string()));
}

TEST_F(ProbeOnFixture, BadAndStaleLinesAreSilentAndTheNextIsAnswered) {
    focus("entry");
    Probe p = Probe::start(0, 0);
    ASSERT_TRUE(first_answer(p, kScreen));
    const std::int64_t now = orvo::capture::host_time_ns();
    p.line("garbage");
    p.line(fmt::format("1 {} 0 0 0 100", now));                  // six fields
    p.line(fmt::format("2 {} 0 0 0 100 100 5", now));            // eight
    p.line(fmt::format("3 {} 0 0 0 0 100", now));                // no width
    p.line(fmt::format("4 {} 0 0 0 1800 1000", now + 1'000'000'000));  // from the future
    p.request(5, kScreen, 0, 600'000'000);                       // older than half a second
    p.request(6, kScreen, 0, 300'000'000);                       // younger: answered
    const auto a = p.answer();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->tick, 6);
    EXPECT_EQ(p.finish(), std::make_pair(0, std::string()));
}

TEST_F(ProbeOnFixture, FrontmostProcessMustBeTheRequestedOneAndNotTheExcluded) {
    focus("entry");
    {
        Probe p = Probe::start(0, 0);
        ASSERT_TRUE(first_answer(p, kScreen));
        p.request(1, kScreen, app->pid() + 1);
        p.request(2, kScreen, ::getpid());
        p.request(3, kScreen, app->pid());
        const auto a = p.answer();
        ASSERT_TRUE(a);
        EXPECT_EQ(a->tick, 3);
        EXPECT_EQ(p.finish(), std::make_pair(0, std::string()));
    }
    // The same window, its process excluded: every request is dropped.
    Probe p = Probe::start(0, app->pid());
    spread_requests(p, kScreen);
    EXPECT_EQ(p.finish(), std::make_pair(0, std::string()));
}

TEST_F(ProbeOnFixture, OnlyTheRecordedWindowsFocusIsAnswered) {
    focus("entry");
    {
        Probe p = Probe::start(app->window(), 0);
        ASSERT_TRUE(first_answer(p, kScreen));
    }
    auto other = ts::OwnWindow::open(50, 50, 200, 100, 0x336699, "Another window");
    ASSERT_TRUE(other.has_value()) << other.error();
    activate(app->window());
    Probe p = Probe::start(other->id(), 0);
    spread_requests(p, kScreen);
    EXPECT_EQ(p.finish(), std::make_pair(0, std::string()));
}

// A Wayland desktop, with Xwayland's display (which knows only its own clients) or none; the
// window's toolkit answers on the bus.
std::vector<std::string> on_wayland(bool xwayland = false) {
    return {xwayland ? server->display_env() : "DISPLAY=", "WAYLAND_DISPLAY=wayland-orvo-test", app->bus_env(),
            "AT_SPI_BUS_ADDRESS="};
}

// The window does not fill the screen: its toolkit's places are within it, where a Wayland
// desktop does not say it lies, so the typing is answered for the take to put at the pointer.
TEST_F(ProbeOnFixture, OnAWaylandDesktopTheBusNamesTheFrontmostApplication) {
    focus("entry");
    ASSERT_TRUE(app->position(4));
    for (const bool xwayland : {false, true}) {
        SCOPED_TRACE(xwayland ? "with Xwayland's display" : "without a display");
        Probe p = Probe::start(0, 0, on_wayland(xwayland));
        const auto a = first_answer(p, kScreen);
        ASSERT_TRUE(a) << "the active window's application found on the bus";
        EXPECT_TRUE(a->at_pointer);
        // The requested process must still be the frontmost one.
        p.request(1, kScreen, app->pid() + 1);
        p.request(2, kScreen, app->pid());
        const auto b = p.answer();
        ASSERT_TRUE(b);
        EXPECT_EQ(b->tick, 2);
        EXPECT_EQ(p.finish(), std::make_pair(0, std::string()));
    }
    // A window take names an X window, which a Wayland desktop has not: silent.
    Probe p = Probe::start(app->window(), 0, on_wayland());
    spread_requests(p, kScreen);
    EXPECT_EQ(p.finish(), std::make_pair(0, std::string()));
}

TEST(FocusCommandLine, PrepareWindowOnAWaylandDesktopCannotRaise) {
    ASSERT_NE(app, nullptr);
    // The services' failure (the editor's "couldn't bring it to the front"), not "no longer listed".
    EXPECT_EQ(run_focus({"--prepare-window", std::to_string(app->window()), std::to_string(app->pid())}, on_wayland()).status, 5);
    EXPECT_EQ(run_focus({"--prepare-window", std::to_string(app->window()), std::to_string(app->pid())}, on_wayland(true)).status, 5);
    EXPECT_EQ(run_focus({"--prepare-window", std::to_string(app->window()), std::to_string(app->pid())},
                        {"DISPLAY=", "WAYLAND_DISPLAY=", app->bus_env()})
                  .status,
              4);
}

TEST(FocusCommandLine, NoBusExitsOneBeforeReading) {
    ASSERT_NE(app, nullptr);
    Probe p = Probe::start(0, 0, without_bus());
    // The input stays open: the program ends by itself.
    const auto status = p.child.wait_for(20s);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->code, 1);
    EXPECT_EQ(p.child.rest_of_output(), "");
    EXPECT_EQ(p.child.error_output(), "");
}

TEST(FocusCommandLine, BadArgumentsExitTwo) {
    ASSERT_NE(app, nullptr);
    const std::vector<std::vector<std::string>> cases = {
        {}, {"1"}, {"1", "2", "3"}, {"a", "0"}, {"0", "b"}, {"4294967296", "0"}, {"0", "2147483648"},
        {"--prepare-window", "0", "5"}, {"--prepare-window", "5", "0"}, {"--prepare-window", "5"},
        {"--status", "now"}, {"--help"},
    };
    for (const auto& args : cases) {
        const auto r = run_focus(args, with_bus());
        EXPECT_EQ(r.status, 2) << ts::command_line(args);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "");
    }
}

TEST(FocusCommandLine, StatusIsTheBusAnswering) {
    ASSERT_NE(app, nullptr);
    const auto with = run_focus({"--status"}, with_bus());
    EXPECT_EQ(with.status, 0);
    const auto without = run_focus({"--status"}, without_bus());
    EXPECT_EQ(without.status, 1);
    EXPECT_EQ(with.out + with.err + without.out + without.err, "");
}

class PrepareWindow : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(app, nullptr); }
    int prepare(std::uint32_t window, std::int32_t owner, bool bus = true) {
        const auto r = run_focus({"--prepare-window", std::to_string(window), std::to_string(owner)},
                                 bus ? with_bus() : without_bus());
        EXPECT_EQ(r.out + r.err, "");
        return r.status;
    }
    std::uint32_t open(const std::string& title, int x = 300, int y = 200) {
        auto w = app->open(title);
        EXPECT_TRUE(w.has_value()) << w.error();
        if (!w) return 0;
        xdotool({"windowsize", "--sync", std::to_string(*w), "480", "360"});
        xdotool({"windowmove", "--sync", std::to_string(*w), std::to_string(x), std::to_string(y)});
        opened_.push_back(*w);
        return *w;
    }
    void TearDown() override {
        for (std::uint32_t w : opened_) (void)app->hide(w);
    }
    std::vector<std::uint32_t> opened_;
};

TEST_F(PrepareWindow, FrontmostAlreadyNeedsNoBusAndRaisingDoes) {
    activate(app->window());
    EXPECT_EQ(prepare(app->window(), app->pid(), false), 0);
    open("Second");
    EXPECT_EQ(prepare(app->window(), app->pid(), false), 3);
}

TEST_F(PrepareWindow, OtherProcessesAndUnmappedWindowsAreNotListed) {
    auto own = ts::OwnWindow::open(40, 40, 200, 120, 0x884422, "Test window");
    ASSERT_TRUE(own.has_value()) << own.error();
    EXPECT_EQ(prepare(own->id(), app->pid()), 4);
    const std::uint32_t second = open("Hidden later");
    ASSERT_TRUE(app->hide(second));
    EXPECT_EQ(prepare(second, app->pid()), 4);
    EXPECT_EQ(prepare(app->window(), ::getpid()), 4);
}

TEST_F(PrepareWindow, LookAlikesAreToldApartByTitle) {
    auto own = ts::OwnWindow::open(1200, 700, 200, 120, 0x224488, "The recorder");
    ASSERT_TRUE(own.has_value()) << own.error();

    const std::uint32_t twin_back = open("Twin");
    const std::uint32_t twin_front = open("Twin");
    ASSERT_NE(twin_back, twin_front);
    activate(own->id());
    EXPECT_EQ(prepare(twin_back, app->pid()), 5);
    ASSERT_TRUE(app->hide(twin_back));
    ASSERT_TRUE(app->hide(twin_front));

    const std::uint32_t left = open("Left", 600, 300);
    const std::uint32_t right = open("Right", 600, 300);
    // Another application in front: nothing is raised.
    activate(app->window());
    EXPECT_EQ(prepare(left, app->pid()), 6);
    EXPECT_EQ(active_window(), app->window());
    // This program (the helper's parent) in front: the window with the title is raised.
    activate(own->id());
    EXPECT_EQ(prepare(left, app->pid()), 0);
    std::uint32_t now_active = 0;
    for (int i = 0; i < 100 && now_active != left; ++i) {
        now_active = active_window();
        if (now_active != left) std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(now_active, left);
    // Now the owner's frontmost: nothing more to do.
    EXPECT_EQ(prepare(left, app->pid(), false), 0);
    (void)right;
}

}  // namespace
