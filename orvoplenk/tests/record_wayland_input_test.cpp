// orvoplenk record on a headless GNOME session with a stand-in folder of input devices
// (FIFOs with capability descriptions; these machines have no /dev/input): the pointer is
// moved by mutter's virtual pointer and reaches the take as the stream's cursor metadata,
// the clicks, the drag and the wheel steps come from the stand-in pointer, and the export
// zooms where they were. Keys typed into a GTK window's entry become typing events at the
// caret the accessibility bus gives. Without the right to read the devices the take keeps
// the moves and says why the clicks are missing. On a wlroots session (sway, which has the
// layer shell) a stroke drawn while the stand-in keyboard holds the draw key is in the
// take's ink and in the export.

#include "orvo_core/manifest.hpp"
#include "orvo_core/telemetry.hpp"
#include "orvo_test_support/input_devices_stand_in.hpp"
#include "orvo_test_support/run.hpp"
#include "orvo_test_support/sway_ink_fixture.hpp"
#include "orvo_test_support/temp_dir.hpp"
#include "orvo_test_support/typing_app.hpp"
#include "orvo_test_support/wayland_fixture.hpp"
#include "wayland_take_fixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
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
using core::EventKind;
using Clock = std::chrono::steady_clock;

constexpr double kWidth = ts::GnomeSession::kWidth, kHeight = ts::GnomeSession::kHeight;

double seconds(Tick t) { return static_cast<double>(t.value) / Tick::TICKS_PER_SECOND; }
double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The colour of the pixel (x, y) in the movie's frame at `at` seconds, as 0xRRGGBB.
std::uint32_t colour_at(const fs::path& movie, double at, int x, int y) {
    const auto r = ts::run({"ffmpeg", "-v", "error", "-ss", std::to_string(at), "-i", movie.string(), "-frames:v", "1",
                            "-vf", "crop=2:2:" + std::to_string(x) + ":" + std::to_string(y), "-f", "rawvideo", "-pix_fmt",
                            "rgb24", "-"},
                           ts::Stderr::capture);
    if (!r.ok() || r.out.size() != 12) return 0xFFFFFFFFu;
    const auto* p = reinterpret_cast<const unsigned char*>(r.out.data());
    return std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2];
}

bool near_colour(std::uint32_t got, std::uint32_t want) {
    for (int shift : {16, 8, 0})
        if (std::abs(int((got >> shift) & 0xFF) - int((want >> shift) & 0xFF)) > 24) return false;
    return true;
}

// The scene's four blocks (top left, top right, bottom left, bottom right).
// Where the pointer is while keys are typed into a window the desktop places.
constexpr double kTypingX = 1500, kTypingY = 850;
constexpr core::Point kTypingPointer{kTypingX / kWidth, kTypingY / kHeight};

constexpr std::uint32_t kTopLeft = 0xC03030, kTopRight = 0x30C030, kBottomLeft = 0x3030C0, kBottomRight = 0xC0C030;

class RecordInputOnWayland : public WaylandTakeTest<ts::GnomeSession> {
protected:
    void SetUp() override {
        WaylandTakeTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        devices_.add_pointer("event3");
        devices_.add_keyboard("event4");
    }
    std::vector<std::string> scene_args() const override { return {"--fullscreen", "--still"}; }
    std::vector<std::string> record_environment() const override {
        return {"ORVO_INPUT_DEVICES=" + devices_.folder().string()};
    }
    // Starts the take and waits until it records.
    void start(ts::SessionProgram& take) {
        const auto shared = session_->share_in_dialog(45s);
        ASSERT_TRUE(shared) << shared.error() << "\n" << take.text() << session_->log("xdg-desktop-portal-gnome");
        ASSERT_TRUE(take.wait_for("Recording. Press Ctrl+C to finish.", 20s)) << take.text();
        std::this_thread::sleep_for(1s);
    }
    void move(double x, double y) {
        const auto moved = session_->move_pointer(x, y);
        ASSERT_TRUE(moved) << moved.error();
    }
    // In a started take: a keyboard for the headless seat first, so that the typing window at
    // its own size, started in the session into `app`, takes the focus as it maps; the caret in
    // its entry; the pointer moved to kTypingPointer and resting `rest`; then five keys from the
    // stand-in keyboard, 0.3 s apart. `in_window` is the caret's place the accessibility bus
    // gives, which is a place in the window, not on the screen.
    void type_in_a_placed_window(std::optional<ts::TypingApp>& app, Clock::duration rest, core::Point& in_window) {
        const auto keyboard = session_->tap_key(KEY_LEFTSHIFT);
        ASSERT_TRUE(keyboard) << keyboard.error();
        auto started = ts::TypingApp::start_in_session(
            [&](platform::SpawnRequest r) { return session_->as_session_user(std::move(r)); }, false);
        ASSERT_TRUE(started) << started.error();
        app.emplace(std::move(*started));
        ASSERT_TRUE(app->focus("entry"));
        ASSERT_TRUE(app->position(5));
        const auto caret = app->caret();
        ASSERT_TRUE(caret) << caret.error();
        in_window = {caret->x / kWidth, (caret->y + caret->height / 2) / kHeight};
        move(kTypingX, kTypingY);
        std::this_thread::sleep_for(rest);
        for (unsigned short key : {KEY_H, KEY_E, KEY_L, KEY_L, KEY_O}) {
            devices_.tap("event4", key);
            std::this_thread::sleep_for(300ms);
        }
    }

    ts::InputDevicesStandIn devices_;
};

// Two clicks a few seconds apart (the second the start of a drag), wheel steps after the
// drag: each at the place the stream's cursor was, as far apart in take time as they were
// written; the moves come once each, from the one source. The export zooms into the block of
// each click in turn.
TEST_F(RecordInputOnWayland, StandInClicksADragAndWheelStepsZoomTheExportWhereTheyWere) {
    devices_.give_to(ts::GnomeSession::kSessionUid, ts::GnomeSession::kSessionUid, true);
    auto take = record("take.orvoplenk", {"--duration", "13"});
    ASSERT_NO_FATAL_FAILURE(start(take));

    move(480, 270);  // the middle of the top-left block
    std::this_thread::sleep_for(500ms);
    const auto first_click = Clock::now();
    devices_.tap("event3", BTN_LEFT);
    std::this_thread::sleep_for(3500ms);
    move(1200, 700);  // in the bottom-right block
    std::this_thread::sleep_for(500ms);
    const auto press = Clock::now();
    devices_.key("event3", BTN_LEFT, 1);
    std::this_thread::sleep_for(300ms);
    move(1350, 780);
    std::this_thread::sleep_for(300ms);
    move(1440, 810);  // the middle of the bottom-right block
    std::this_thread::sleep_for(300ms);
    devices_.key("event3", BTN_LEFT, 0);
    std::this_thread::sleep_for(500ms);
    const auto wheel = Clock::now();
    devices_.wheel("event3", REL_WHEEL, -3);

    const fs::path bundle = out_ / "take.orvoplenk";
    EndedTake ended;
    ASSERT_NO_FATAL_FAILURE(end_take(take, bundle, "13.00", 2, ended));
    const std::string& text = ended.text;
    const auto& events = ended.events;
    EXPECT_EQ(text.find("Рухи курсора записано з потоку екрана."), std::string::npos) << text;
    EXPECT_EQ(text.find("системним курсором"), std::string::npos) << text;

    std::vector<core::Event> clicks, scrolls;
    for (const core::Event& e : events) {
        if (e.kind == EventKind::click) clicks.push_back(e);
        if (e.kind == EventKind::scroll) scrolls.push_back(e);
    }
    ASSERT_EQ(clicks.size(), 2u);
    EXPECT_EQ(clicks[0].button, core::MouseButton::left);
    EXPECT_EQ(clicks[0].position, (core::Point{480 / kWidth, 270 / kHeight}));
    EXPECT_EQ(clicks[1].position, (core::Point{1200 / kWidth, 700 / kHeight}));
    ASSERT_EQ(scrolls.size(), 3u);
    for (const core::Event& s : scrolls) EXPECT_EQ(s.position, (core::Point{1440 / kWidth, 810 / kHeight}));
    // As far apart in the take as they were written.
    EXPECT_NEAR(seconds(clicks[1].at - clicks[0].at), seconds(press - first_click), 0.15);
    EXPECT_NEAR(seconds(scrolls[0].at - clicks[1].at), seconds(wheel - press), 0.15);

    // The drag's moves after its press, each once; no move is written twice in a row.
    auto after_press = std::find(events.begin(), events.end(), clicks[1]);
    std::vector<core::Point> drag;
    for (auto it = after_press; it != events.end() && it->kind != EventKind::scroll; ++it)
        if (it->kind == EventKind::move) drag.push_back(it->position);
    EXPECT_EQ(drag, (std::vector<core::Point>{{1350 / kWidth, 780 / kHeight}, {1440 / kWidth, 810 / kHeight}}));
    for (std::size_t i = 1; i < events.size(); ++i)
        if (events[i].kind == EventKind::move && events[i - 1].kind == EventKind::move) {
            EXPECT_NE(events[i].position, events[i - 1].position) << "a move twice at " << i;
        }

    // The automatic zoom follows the two clicks: held on the first click, then on the drag
    // and the wheel steps that came after the second.
    const auto manifest_bytes = ts::read_file(bundle / "project.json");
    auto manifest = core::Manifest::parse(std::string(manifest_bytes.begin(), manifest_bytes.end()));
    ASSERT_TRUE(manifest) << manifest.error().invalid_message();
    // The key held at `at` (its next key the same), and where it looks.
    auto held_at = [&](Tick at) -> std::optional<std::pair<double, core::Point>> {
        const auto& keys = manifest->zoom;
        for (std::size_t i = 0; i + 1 < keys.size(); ++i) {
            if (keys[i].at > at || keys[i + 1].at <= at) continue;
            if (keys[i].scale != keys[i + 1].scale || !(keys[i].target == keys[i + 1].target)) return std::nullopt;
            core::Point p{0.5, 0.5};
            if (const core::Point* point = keys[i].target.as_point()) p = *point;
            if (const Tick* click = keys[i].target.as_click()) {
                const auto c = std::find_if(events.begin(), events.end(),
                                            [&](const core::Event& e) { return e.kind == EventKind::click && e.at == *click; });
                if (c == events.end()) return std::nullopt;
                p = c->position;
            }
            return std::pair{keys[i].scale, p};
        }
        return std::nullopt;
    };
    const Tick first_held = clicks[0].at + Tick::from_seconds(1.2), second_held = clicks[1].at + Tick::from_seconds(1.2);
    const auto first_zoom = held_at(first_held), second_zoom = held_at(second_held);
    ASSERT_TRUE(first_zoom && second_zoom) << std::string(manifest_bytes.begin(), manifest_bytes.end());
    EXPECT_EQ(first_zoom->first, 2.0);
    EXPECT_EQ(first_zoom->second, clicks[0].position);
    EXPECT_EQ(second_zoom->first, 2.0);
    // Within the box of the drag and the wheel steps.
    EXPECT_GE(second_zoom->second.x, clicks[1].position.x);
    EXPECT_LE(second_zoom->second.x, 0.75);
    EXPECT_GE(second_zoom->second.y, clicks[1].position.y);
    EXPECT_LE(second_zoom->second.y, 0.75);

    const fs::path rendered = out_ / "take.mp4";
    auto render = ts::run({ORVOPLENK_PROGRAM, "render", bundle.string(), "--out", rendered.string()}, ts::Stderr::join);
    ASSERT_TRUE(render.ok()) << render.out;
    const auto size = ts::run({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "stream=width,height",
                               "-of", "csv=p=0:s=x", rendered.string()});
    int w = 0, h = 0;
    ASSERT_EQ(std::sscanf(size.out.c_str(), "%dx%d", &w, &h), 2) << size.out;
    const double offset = manifest->trim ? seconds(manifest->trim->start) : 0.0;
    // Places in the export (as parts of its width and height) below the frame-number cells,
    // and the block of the picture each shows through a zoom of `scale` looking at `centre`.
    const std::array<core::Point, 4> places{{{0.1, 0.2}, {0.9, 0.2}, {0.1, 0.9}, {0.9, 0.9}}};
    auto block_of = [](core::Point source) {
        const bool right = source.x >= 0.5, bottom = source.y >= 0.5;
        return bottom ? (right ? kBottomRight : kBottomLeft) : (right ? kTopRight : kTopLeft);
    };
    auto expect_view = [&](double at, double scale, core::Point centre, const char* what) {
        const double span = 1.0 / scale;
        const double left = std::clamp(centre.x - span / 2, 0.0, 1.0 - span), top = std::clamp(centre.y - span / 2, 0.0, 1.0 - span);
        for (const core::Point& place : places) {
            const std::uint32_t got = colour_at(rendered, at, int(place.x * w) & ~1, int(place.y * h) & ~1);
            const std::uint32_t want = block_of({left + place.x * span, top + place.y * span});
            EXPECT_TRUE(near_colour(got, want)) << what << " at (" << place.x << ", " << place.y << "): " << std::hex << got
                                                << " for " << want;
        }
    };
    const double unzoomed = std::max(0.2, seconds(clicks[0].at) - offset - 1.5);
    expect_view(unzoomed, 1.0, {0.5, 0.5}, "before the first click");
    expect_view(seconds(first_held) - offset, first_zoom->first, first_zoom->second, "held on the first click");
    expect_view(seconds(second_held) - offset, second_zoom->first, second_zoom->second, "held after the second click");

    // For a person to look at: the export before, at the first and at the second click.
    fs::create_directories(ORVO_TEST_OUTPUT);
    const std::string sheet = (fs::path(ORVO_TEST_OUTPUT) / "wayland-input-zoom.png").string();
    const std::string picks = "select='eq(n\\," + std::to_string(int(unzoomed * 30)) + ")+eq(n\\," +
                              std::to_string(int((seconds(first_held) - offset) * 30)) + ")+eq(n\\," +
                              std::to_string(int((seconds(second_held) - offset) * 30)) + ")',scale=480:-1,tile=3x1";
    EXPECT_TRUE(ts::run({"ffmpeg", "-v", "error", "-y", "-i", rendered.string(), "-vf", picks, "-frames:v", "1", "-vsync", "0", sheet})
                    .ok());
}

// Keys from the stand-in keyboard while the GTK window's entry has the focus: orvo-focus
// answers the take's typing probes from the accessibility bus, the typing events lie at the
// entry's caret, and the automatic zoom goes there.
TEST_F(RecordInputOnWayland, TypingZoomFollowsTheCaretTheAccessibilityBusGives) {
    auto app = ts::TypingApp::start_in_session([&](platform::SpawnRequest r) { return session_->as_session_user(std::move(r)); });
    ASSERT_TRUE(app) << app.error();
    ASSERT_TRUE(app->focus("entry"));
    ASSERT_TRUE(app->position(5));
    const auto caret = app->caret();
    ASSERT_TRUE(caret) << caret.error();
    const core::Point at_caret{caret->x / kWidth, (caret->y + caret->height / 2) / kHeight};

    devices_.give_to(ts::GnomeSession::kSessionUid, ts::GnomeSession::kSessionUid, true);
    auto take = record("typed.orvoplenk", {"--duration", "8", "--typing-zoom"});
    ASSERT_NO_FATAL_FAILURE(start(take));
    // The headless seat gets a keyboard (a Shift through mutter's virtual one), without
    // which no window has the focus; a click on the window's empty part gives it the focus
    // the desktop's dialog had.
    const auto keyboard = session_->tap_key(KEY_LEFTSHIFT);
    ASSERT_TRUE(keyboard) << keyboard.error();
    const auto clicked = session_->click(1700, 1000);
    ASSERT_TRUE(clicked) << clicked.error();
    std::this_thread::sleep_for(500ms);
    for (unsigned short key : {KEY_H, KEY_E, KEY_L, KEY_L, KEY_O, KEY_SPACE, KEY_W}) {
        devices_.tap("event4", key);
        std::this_thread::sleep_for(300ms);
    }
    EndedTake ended;
    ASSERT_NO_FATAL_FAILURE(end_take(take, out_ / "typed.orvoplenk", "8.00", 0, ended));
    const std::string& text = ended.text;
    EXPECT_EQ(text.find("orvo-focus"), std::string::npos) << text;

    const auto& events = ended.events;
    std::vector<core::Event> typed;
    for (const core::Event& e : events)
        if (e.kind == EventKind::typing) typed.push_back(e);
    // A probe at most every quarter second: about one for each key, 0.3 s apart.
    ASSERT_GE(typed.size(), 4u) << text;
    for (const core::Event& e : typed) {
        EXPECT_NEAR(e.position.x, at_caret.x, 2 / kWidth);
        EXPECT_NEAR(e.position.y, at_caret.y, 2 / kHeight);
    }
    const auto manifest_bytes = ts::read_file(out_ / "typed.orvoplenk" / "project.json");
    auto manifest = core::Manifest::parse(std::string(manifest_bytes.begin(), manifest_bytes.end()));
    ASSERT_TRUE(manifest) << manifest.error().invalid_message();
    const bool zoomed_to_caret = std::any_of(manifest->zoom.begin(), manifest->zoom.end(), [&](const core::ZoomKeyframe& k) {
        const core::Point* p = k.target.as_point();
        return k.scale > 1 && k.at > typed.front().at && p && std::abs(p->x - at_caret.x) < 0.01 && std::abs(p->y - at_caret.y) < 0.01;
    });
    EXPECT_TRUE(zoomed_to_caret) << std::string(manifest_bytes.begin(), manifest_bytes.end());
}

// The same keys into a window at its own size, which the desktop places where it likes and
// does not tell: the caret the accessibility bus gives is a place in the window, no place on
// the screen. The typing events lie at the pointer's place at each key, never at that point,
// and the take's note says why.
TEST_F(RecordInputOnWayland, TypingZoomInAWindowTheDesktopPlacesFollowsThePointerAndSaysSo) {
    devices_.give_to(ts::GnomeSession::kSessionUid, ts::GnomeSession::kSessionUid, true);
    auto take = record("typed.orvoplenk", {"--duration", "8", "--typing-zoom"});
    ASSERT_NO_FATAL_FAILURE(start(take));
    std::optional<ts::TypingApp> app;
    core::Point in_window;
    ASSERT_NO_FATAL_FAILURE(type_in_a_placed_window(app, 500ms, in_window));
    const core::Point pointer = kTypingPointer;
    EndedTake ended;
    ASSERT_NO_FATAL_FAILURE(end_take(take, out_ / "typed.orvoplenk", "8.00", 0, ended));
    const std::string& text = ended.text;
    EXPECT_NE(text.find("Зум під час введення йде за вказівником: ця стільниця не повідомляє, де вікна"), std::string::npos)
        << text;
    std::size_t typed = 0;
    for (const core::Event& e : ended.events) {
        if (e.kind != EventKind::typing) continue;
        ++typed;
        EXPECT_EQ(e.position, pointer) << e.position.x << "," << e.position.y;
        EXPECT_FALSE(std::abs(e.position.x - in_window.x) < 0.01 && std::abs(e.position.y - in_window.y) < 0.01);
    }
    EXPECT_GE(typed, 3u) << text;
}

// The same typing in a take killed with SIGKILL: the next record into that place recovers it,
// and the recovered take keeps the keys at the pointer's place as the finished one would.
TEST_F(RecordInputOnWayland, TypingPutAtThePointerIsKeptInATakeKilledAndRecovered) {
    devices_.give_to(ts::GnomeSession::kSessionUid, ts::GnomeSession::kSessionUid, true);
    auto take = record("typed.orvoplenk", {"--typing-zoom"});
    ASSERT_NO_FATAL_FAILURE(start(take));
    std::optional<ts::TypingApp> app;
    core::Point in_window;
    // The pointer rests before the typing: the stream may tell of a move a little late.
    ASSERT_NO_FATAL_FAILURE(type_in_a_placed_window(app, 2s, in_window));
    const core::Point pointer = kTypingPointer;
    std::this_thread::sleep_for(1s);
    ASSERT_EQ(::kill(take.child.pid(), SIGKILL), 0);
    ASSERT_TRUE(take.wait_end(10s)) << take.text();
    // Its helpers see it gone and end.
    std::this_thread::sleep_for(1500ms);

    auto next = record("typed.orvoplenk", {"--duration", "1"});
    ASSERT_TRUE(next.wait_end(60s)) << next.text();
    const fs::path recovered = out_ / "typed (recovered).orvoplenk";
    ASSERT_TRUE(fs::exists(recovered)) << next.text();
    EXPECT_NE(next.text().find(recovered.string()), std::string::npos) << next.text();
    const auto events = take_telemetry(recovered);
    std::size_t typed = 0;
    for (const core::Event& e : events) {
        if (e.kind != EventKind::typing) continue;
        ++typed;
        EXPECT_EQ(e.position, pointer) << e.position.x << "," << e.position.y;
        EXPECT_FALSE(std::abs(e.position.x - in_window.x) < 0.01 && std::abs(e.position.y - in_window.y) < 0.01);
    }
    EXPECT_GE(typed, 3u) << events.size() << " events\n" << next.text();
    EXPECT_FALSE(fs::exists(recovered / "typing-at-pointer.txt"));
}

// The devices are there but not this user's to read: the take records the pointer's moves
// from the stream, no clicks, and the note telling the user what to do.
TEST_F(RecordInputOnWayland, WithoutTheRightToReadTheDevicesTheTakeKeepsTheMovesAndSaysWhy) {
    devices_.give_to(ts::GnomeSession::kSessionUid, ts::GnomeSession::kSessionUid, false);
    auto take = record("take.orvoplenk", {"--duration", "5"});
    ASSERT_NO_FATAL_FAILURE(start(take));
    move(480, 270);
    std::this_thread::sleep_for(500ms);
    devices_.tap("event3", BTN_LEFT);  // nobody reads it
    std::this_thread::sleep_for(500ms);
    move(1440, 810);
    EndedTake ended;
    ASSERT_NO_FATAL_FAILURE(end_take(take, out_ / "take.orvoplenk", "5.00", 0, ended));
    const std::string& text = ended.text;
    EXPECT_NE(text.find("Рухи курсора записано з потоку екрана. Для кліків, прокручування й клавіш додайте свого "
                        "користувача до групи input"),
              std::string::npos)
        << text;
    bool first = false, second = false;
    for (const core::Event& e : ended.events) {
        EXPECT_NE(e.kind, EventKind::click);
        first = first || (e.kind == EventKind::move && e.position == core::Point{480 / kWidth, 270 / kHeight});
        second = second || (e.kind == EventKind::move && e.position == core::Point{1440 / kWidth, 810 / kHeight});
    }
    EXPECT_TRUE(first && second) << ended.events.size() << " events";
}

// The draw key (Alt) held on the stand-in keyboard, a drag through sway's own pointer path
// (a virtual pointer device): the stroke is in the take's ink where the pointer went, and the
// export draws it there.
using LiveInkOnWlroots = ts::SwayInkTest;

TEST_F(LiveInkOnWlroots, AStrokeWhileTheDrawKeyIsHeldIsInTheTakesInkAndInTheExport) {
    ts::SwaySession& session = *session_;
    const fs::path out = session.user_folder("takes"), bundle = out / "ink.orvoplenk";
    auto take = session.launch(ORVOPLENK_PROGRAM, {"record", "--out", bundle.string(), "--duration", "7", "--live-ink"}, "ink",
                               {"ORVO_INPUT_DEVICES=" + devices_.folder().string()});
    ASSERT_TRUE(take) << take.error();
    ASSERT_TRUE(take->wait_for("Recording. Press Ctrl+C to finish.", 20s)) << take->text();
    std::this_thread::sleep_for(1500ms);
    devices_.key(kKeyboard, KEY_LEFTALT, 1);
    std::this_thread::sleep_for(300ms);
    const auto dragged = session.run(ORVO_WLR_POINTER, {"--drag", "400", "300", "1000", "600", "12"});
    ASSERT_TRUE(dragged && dragged->status.code == 0) << (dragged ? dragged->err : std::string("orvo-wlr-pointer did not run"));
    std::this_thread::sleep_for(300ms);
    devices_.key(kKeyboard, KEY_LEFTALT, 0);
    const auto ended = take->wait_end(60s);
    ASSERT_TRUE(ended) << take->text();
    ASSERT_EQ(ended->code, 0) << take->text();
    EXPECT_EQ(take->text().find("layer shell"), std::string::npos) << take->text();

    const auto bytes = ts::read_file(bundle / "project.json");
    auto manifest = core::Manifest::parse(std::string(bytes.begin(), bytes.end()));
    ASSERT_TRUE(manifest) << manifest.error().invalid_message();
    ASSERT_EQ(manifest->ink->size(), 1u) << std::string(bytes.begin(), bytes.end());
    const core::InkStroke& stroke = manifest->ink->front();
    ASSERT_GE(stroke.points->size(), 2u);
    const core::InkPoint& first = stroke.points->front();
    const core::InkPoint& last = stroke.points->back();
    EXPECT_NEAR(first.x, 400 / kWidth, 1e-3);
    EXPECT_NEAR(first.y, 300 / kHeight, 1e-3);
    EXPECT_NEAR(last.x, 1000 / kWidth, 1e-3);
    EXPECT_NEAR(last.y, 600 / kHeight, 1e-3);
    ASSERT_TRUE(stroke.released_at.has_value());

    // The export while the stroke shows: its colour along the line, the background away from it.
    const fs::path rendered = out / "ink.mp4";
    auto render = ts::run({ORVOPLENK_PROGRAM, "render", bundle.string(), "--out", rendered.string()}, ts::Stderr::join);
    ASSERT_TRUE(render.ok()) << render.out;
    const double offset = manifest->trim ? seconds(manifest->trim->start) : 0.0;
    const double shown = seconds(*stroke.released_at) - offset - 0.1;
    fs::create_directories(ORVO_TEST_OUTPUT);
    ts::run({"ffmpeg", "-v", "error", "-y", "-ss", std::to_string(shown), "-i", rendered.string(), "-frames:v", "1",
             (fs::path(ORVO_TEST_OUTPUT) / "wlroots-ink-export.png").string()});
    const auto size = ts::run({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "stream=width,height",
                               "-of", "csv=p=0:s=x", rendered.string()});
    int w = 0, h = 0;
    ASSERT_EQ(std::sscanf(size.out.c_str(), "%dx%d", &w, &h), 2) << size.out;
    // The export's frame holds the picture with a margin: find the stroke's middle by the
    // picture's own place, taken from where the line's colour is.
    int inked = 0;
    for (int i = 1; i < 10; ++i) {
        const double u = (400 + 60.0 * i) / kWidth, v = (300 + 30.0 * i) / kHeight;
        for (int dx = -3; dx <= 3; ++dx) {
            const std::uint32_t c = colour_at(rendered, shown, (int(u * w * 0.96 + w * 0.02) + dx * 2) & ~1, int(v * h * 0.96 + h * 0.02) & ~1);
            if (near_colour(c, 0xFFC430)) {
                ++inked;
                break;
            }
        }
    }
    EXPECT_GE(inked, 6) << "the stroke is not in the export";
}

}  // namespace
