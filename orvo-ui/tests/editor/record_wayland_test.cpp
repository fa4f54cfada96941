// The editor's Record on a Wayland desktop: the editor on the Xwayland of a headless GNOME
// session (the screen chosen in the desktop's screen-share dialog, answered through mutter's
// virtual pointer) and of a headless sway session (no dialog), with a tray on the session's
// bus. Two takes of a few seconds, one ended from the mini panel, one from the status item's
// menu; after each the take is open in the editor's window, which is back in front. A region
// take, with the mini panel kept beside the region; a take of one of two monitors, with the
// panel on the other where the desktop says which monitor it records.

#include "orvo_core/telemetry.hpp"
#include "orvo_test_support/desktop_services.hpp"
#include "orvo_test_support/run.hpp"
#include "orvo_test_support/sway_session.hpp"
#include "orvo_test_support/temp_dir.hpp"
#include "orvo_test_support/wayland_fixture.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace ts = orvo::test_support;

struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
};

// An 8-bit RGB picture read from a binary PPM file.
struct Picture {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;
    const std::uint8_t* at(int x, int y) const { return rgb.data() + (std::size_t(y) * width + x) * 3; }
};

std::optional<Picture> read_ppm(const fs::path& file) {
    const auto bytes = ts::read_file(file);
    std::istringstream head(std::string(bytes.begin(), bytes.begin() + std::min<std::size_t>(bytes.size(), 64)));
    std::string magic;
    Picture p;
    int max = 0;
    head >> magic >> p.width >> p.height >> max;
    if (magic != "P6" || max != 255 || !head) return std::nullopt;
    const std::size_t start = static_cast<std::size_t>(head.tellg()) + 1;
    const std::size_t size = std::size_t(p.width) * p.height * 3;
    if (bytes.size() < start + size) return std::nullopt;
    p.rgb.assign(bytes.begin() + start, bytes.begin() + start + size);
    return p;
}

// The pixels of the mini panel's own red-orange (its grip's mark and its recording dot),
// with room for the movie's compression: a red well above green and blue.
std::size_t panel_red_pixels(const Picture& p) {
    std::size_t n = 0;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const std::uint8_t* c = p.at(x, y);
            if (c[0] > 150 && c[0] > c[1] + 80 && c[0] > c[2] + 60) ++n;
        }
    return n;
}

// The colour of the editor's filled buttons ("Record screen", the sheet's Start).
constexpr std::array<int, 3> kButtonRed{196, 62, 41};

enum class Desktop { gnome, sway };

std::string name_of(Desktop d) { return d == Desktop::gnome ? "gnome" : "sway"; }

class EditorRecordOnWayland : public ::testing::TestWithParam<Desktop> {
protected:
    void SetUp() override {
        if (GetParam() == Desktop::gnome) {
            auto started = ts::GnomeSession::start({.xwayland = true, .monitors = monitors()});
            ASSERT_TRUE(started) << started.error();
            auto gnome = std::make_unique<ts::GnomeSession>(std::move(*started));
            gnome_ = gnome.get();
            session_ = std::move(gnome);
        } else {
            if (const auto why = ts::SwaySession::unavailable()) GTEST_SKIP() << *why;
            auto started = ts::SwaySession::start({.xwayland = true, .monitors = monitors(), .cast_monitor = cast_monitor()});
            ASSERT_TRUE(started) << started.error();
            session_ = std::make_unique<ts::SwaySession>(std::move(*started));
        }
        // The desktop's tray: a StatusNotifierWatcher with its host on the session's bus.
        auto tray = ts::DesktopServices::start_in_session(
            {"watcher"}, [&](orvo::platform::SpawnRequest r) { return session_->as_session_user(std::move(r)); });
        ASSERT_TRUE(tray) << tray.error();
        tray_.emplace(std::move(*tray));
        out_ /= name_of(GetParam());
        fs::create_directories(out_);
    }
    // How many monitors the desktop has (side by side, the first the primary one).
    virtual std::uint32_t monitors() const { return 1; }
    // The monitor sway's portal casts, from 1 (GNOME's is chosen in its dialog).
    virtual std::uint32_t cast_monitor() const { return 1; }
    void TearDown() override {
        editor_.reset();
        tray_.reset();
        session_.reset();
    }
    // A user who has seen the first start's screens (the recording access sheet, the tour's
    // offer), recording the screen alone: the session has no microphone or camera.
    // `choice`: more of the capture settings (the mode and the sources kept), as JSON members.
    void seasoned_user(const std::string& choice = "") {
        const fs::path data = session_->home() / ".local/share/OrvoPlenk";
        const std::string script =
            "mkdir -p " + data.string() + " && printf '%s' '" +
            R"({"orvoplenk.permissions.guide.v1.dismissed":true,"orvoplenk.onboarding.v1":-1})" + "' > " +
            (data / "user-defaults.json").string() + " && printf '%s' '" +
            R"({"capture":{"devices":{"system_audio":false,"microphone":false,"camera":false,"hide_controls":true,"live_ink":true})" +
            choice + "}}' > " + (data / "settings.json").string();
        const auto r = session_->run("/bin/sh", {"-c", script});
        ASSERT_TRUE(r && r->status.success()) << (r ? r->err : r.error().message());
    }
    // One answer of the tray's host.
    nlohmann::json ask(const std::string& line) {
        auto a = tray_->ask(line);
        EXPECT_TRUE(a.has_value()) << (a ? "" : a.error());
        return a ? *a : nlohmann::json{};
    }
    // The host's menu entry with this label.
    std::optional<nlohmann::json> entry(const std::string& label) {
        const auto menu = ask("menu");
        for (const auto& c : menu["layout"]["children"])
            if (c["properties"].value("label", "") == label) return c;
        return std::nullopt;
    }
    // A program of the session on Xwayland: its output.
    std::string x11(const std::string& program, std::vector<std::string> args) {
        auto r = session_->run("/usr/bin/" + program, std::move(args));
        return r && r->status.success() ? r->out : std::string();
    }
    // Where the window's pixels lie on the monitor (xwininfo's absolute place: Xwayland's
    // root is the compositor's space).
    Geometry geometry(const std::string& id) {
        Geometry g;
        std::istringstream in(x11("xwininfo", {"-id", id}));
        for (std::string line; std::getline(in, line);) {
            const auto colon = line.find(':');
            if (colon == std::string::npos) continue;
            const std::string key = line.substr(0, colon);
            const int value = std::atoi(line.c_str() + colon + 1);
            if (key.ends_with("Absolute upper-left X")) g.x = value;
            if (key.ends_with("Absolute upper-left Y")) g.y = value;
            if (key.ends_with("Width")) g.width = value;
            if (key.ends_with("Height")) g.height = value;
        }
        return g;
    }
    // The largest mapped window whose name holds `name`, once one of at least `area` pixels is there.
    std::string window(const std::string& name, int least = 100 * 100) {
        for (int i = 0; i < 400; ++i) {
            std::istringstream found(x11("xdotool", {"search", "--onlyvisible", "--name", name}));
            std::string best;
            int area = 0;
            for (std::string id; std::getline(found, id);) {
                const Geometry g = geometry(id);
                if (g.width * g.height > area) {
                    area = g.width * g.height;
                    best = id;
                }
            }
            if (area >= least) return best;
            std::this_thread::sleep_for(50ms);
        }
        return {};
    }
    // A click as a user makes it: the pointer comes to rest over the place first.
    void click(int x, int y) {
        ASSERT_TRUE(session_->move_pointer(x, y));
        std::this_thread::sleep_for(300ms);
        ASSERT_TRUE(session_->click(x, y));
        std::this_thread::sleep_for(700ms);
    }
    void shot(const std::string& id, const std::string& name) {
        const fs::path file = session_->user_folder("shots") / name;
        x11("import", {"-window", id, file.string()});
        std::error_code ec;
        fs::copy_file(file, out_ / name, fs::copy_options::overwrite_existing, ec);
    }

    // A window's pixels as the X server has them.
    std::optional<Picture> picture_of(const std::string& id) {
        const fs::path file = session_->user_folder("find") / "window.ppm";
        x11("import", {"-window", id, "-depth", "8", "ppm:" + file.string()});
        return read_ppm(file);
    }
    // The middle of the lowest row of the window with a run of at least 40 pixels of the
    // colour (the sheet's Start button, the one filled thing of its colour at the bottom).
    std::optional<std::pair<int, int>> lowest(const std::string& id, std::array<int, 3> colour) {
        const auto picture = picture_of(id);
        if (!picture) return std::nullopt;
        const int w = picture->width, h = picture->height;
        for (int y = h - 1; y >= 0; --y) {
            int first = -1, count = 0;
            for (int x = 0; x < w; ++x) {
                const std::uint8_t* p = picture->at(x, y);
                if (std::abs(p[0] - colour[0]) + std::abs(p[1] - colour[1]) + std::abs(p[2] - colour[2]) > 12) continue;
                if (first < 0) first = x;
                ++count;
            }
            if (count >= 40) return std::pair{first + count / 2, y - 8};
        }
        return std::nullopt;
    }
    // The record sheet just opened in the window `id` at `g`, made ready as a user would: on
    // GNOME the desktop's dialog answered for the picture of the screen, then the pointer
    // moved off the sheet's buttons, and the sheet looked at in `shot_name`.
    void sheet_ready(const std::string& id, const Geometry& g, const std::string& shot_name) {
        if (gnome_) {
            const auto shared = gnome_->share_in_dialog(45s);
            ASSERT_TRUE(shared) << shared.error() << "\n" << editor_->text();
        }
        std::this_thread::sleep_for(2s);
        ASSERT_TRUE(session_->move_pointer(g.x + 700, g.y + 200));
        std::this_thread::sleep_for(500ms);
        shot(id, shot_name);
    }

    // After a take: the editor's window mapped (WM_STATE Normal, viewable) and the active one.
    void expect_window_back(const std::string& id) {
        std::string state, map, active;
        for (int i = 0; i < 50; ++i) {
            state = x11("xprop", {"-id", id, "WM_STATE"});
            map = x11("xwininfo", {"-id", id});
            active = x11("xdotool", {"getactivewindow"});
            if (state.find("window state: Normal") != std::string::npos && map.find("IsViewable") != std::string::npos &&
                std::atol(active.c_str()) == std::atol(id.c_str()))
                return;
            std::this_thread::sleep_for(100ms);
        }
        ADD_FAILURE() << "the editor's window is not back: " << state << "\n" << map << "\nactive " << active << " of " << id
                      << "\n" << editor_->text();
    }

    // During a take the status item follows it: the title (and its tooltip) with the
    // elapsed time, Stop shown and offered in the menu. Stop's menu id.
    std::optional<int> item_during_take() {
        const std::regex recording("OrvoPlenk · Запис 00:0[1-9]");
        nlohmann::json props;
        for (int i = 0; i < 100; ++i) {
            props = ask("properties");
            if (std::regex_match(props.value("Title", ""), recording)) break;
            std::this_thread::sleep_for(100ms);
        }
        const std::string title = props.value("Title", "");
        EXPECT_TRUE(std::regex_match(title, recording)) << title;
        EXPECT_EQ(props["ToolTip"][2], title);
        const auto stop = entry("Зупинити запис");
        if (!stop) {
            ADD_FAILURE() << "no Stop in the item's menu: " << ask("menu").dump();
            return std::nullopt;
        }
        EXPECT_TRUE((*stop)["properties"]["visible"].get<bool>());
        EXPECT_TRUE((*stop)["properties"]["enabled"].get<bool>());
        return (*stop)["id"].get<int>();
    }
    // The takes saved so far, oldest first (their names are their start times); a take
    // being written is in a staging folder of another name beside them.
    std::vector<fs::path> takes() {
        std::vector<fs::path> out;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(session_->home() / "Videos" / "OrvoPlenk", ec))
            if (e.path().extension() == ".orvoplenk" && !e.path().filename().string().starts_with(".")) out.push_back(e.path());
        std::sort(out.begin(), out.end());
        return out;
    }
    // After Stop: the `count`th take open in the editor, which names it in its title, and
    // the window that holds it back (looked at in `shot_name`).
    void expect_take_open(const std::string& id, std::size_t count, const std::string& shot_name) {
        std::string title;
        for (int i = 0; i < 600; ++i) {
            title = x11("xdotool", {"getwindowname", id});
            if (takes().size() == count && title.find(takes().back().filename().string()) != std::string::npos) break;
            std::this_thread::sleep_for(100ms);
        }
        std::this_thread::sleep_for(2s);
        shot(id, shot_name);
        ASSERT_EQ(takes().size(), count) << title << "\n" << editor_->text();
        std::string listed;
        for (const fs::path& t : takes()) listed += t.filename().string() + "\n";
        EXPECT_NE(title.find(takes().back().filename().string()), std::string::npos) << title << "\nthe takes:\n" << listed;
        expect_window_back(id);
    }

    // The editor started and its home screen's "Record screen" (its one filled red button)
    // clicked: the set-up sheet, whose screen's picture GNOME shares through its dialog (its
    // first entry), made ready and looked at in `shot_name`. The editor's window and its place.
    void open_sheet(std::string& id, Geometry& g, const std::string& shot_name) {
        auto editor = session_->launch(ORVO_UI_PROGRAM, {}, "editor");
        ASSERT_TRUE(editor) << editor.error();
        editor_.emplace(std::move(*editor));
        id = window("OrvoPlenk");
        ASSERT_FALSE(id.empty()) << editor_->text();
        std::this_thread::sleep_for(3s);
        g = geometry(id);
        const auto record = lowest(id, kButtonRed);
        ASSERT_TRUE(record) << "no Record screen button";
        click(g.x + record->first, g.y + record->second);
        sheet_ready(id, g, shot_name);
    }

    // The sheet's Start pressed with the panel where `before` holds; the panel's place once
    // `during` holds for it (or after 10 s).
    Geometry start_take(const std::string& id, const Geometry& g, const std::string& mini,
                        const std::function<bool(const Geometry&)>& before,
                        const std::function<bool(const Geometry&)>& during) {
        const Geometry first = geometry(mini);
        EXPECT_TRUE(before(first)) << "the panel before the take: " << first.x << "," << first.y;
        const auto start = lowest(id, kButtonRed);
        EXPECT_TRUE(start) << "no Start button";
        if (start) click(g.x + start->first, g.y + start->second);
        Geometry p;
        for (int i = 0; i < 100; ++i) {
            p = geometry(mini);
            if (p.width > 0 && during(p)) break;
            std::this_thread::sleep_for(100ms);
        }
        return p;
    }

    // The movie's frames, 4 a second, into `frames`: at least 8, none with the panel's colours.
    void expect_no_panel_in(const fs::path& movie, const fs::path& frames) {
        const auto decoded = ts::run({"ffmpeg", "-v", "error", "-i", movie.string(), "-vf", "fps=4", (frames / "f%03d.ppm").string()});
        ASSERT_TRUE(decoded.ok()) << decoded.out;
        std::size_t sampled = 0;
        for (const auto& e : fs::directory_iterator(frames)) {
            const auto frame = read_ppm(e.path());
            ASSERT_TRUE(frame.has_value()) << e.path();
            ++sampled;
            EXPECT_EQ(panel_red_pixels(*frame), 0u) << e.path().filename();
        }
        EXPECT_GE(sampled, 8u);
    }

    std::unique_ptr<ts::WaylandSession> session_;
    ts::GnomeSession* gnome_ = nullptr;  // the session, when it is GNOME's
    std::optional<ts::DesktopServices> tray_;
    std::optional<ts::SessionProgram> editor_;
    fs::path out_ = fs::path(ORVO_TEST_OUTPUT) / "editor-record-wayland";
};

TEST_P(EditorRecordOnWayland, ATakeEndedFromTheMiniPanelAndOneFromTheStatusItemEachOpenInTheEditorInFront) {
    seasoned_user();
    auto editor = session_->launch(ORVO_UI_PROGRAM, {}, "editor");
    ASSERT_TRUE(editor) << editor.error();
    editor_.emplace(std::move(*editor));
    const std::string id = window("OrvoPlenk");
    ASSERT_FALSE(id.empty()) << editor_->text();
    std::this_thread::sleep_for(3s);
    const Geometry g = geometry(id);
    // The editor's item is with the tray, ready.
    std::string ready;
    for (int i = 0; i < 100 && ready.empty(); ++i) {
        if (!ask("items")["items"].empty()) ready = ask("properties").value("Title", "");
        if (ready.empty()) std::this_thread::sleep_for(100ms);
    }
    EXPECT_EQ(ready, "OrvoPlenk · Готово до запису");

    // The home screen's "Record screen" (its one filled red button) opens the set-up sheet.
    shot(id, "1-home.png");
    const auto record = lowest(id, kButtonRed);
    ASSERT_TRUE(record) << "no Record screen button";
    click(g.x + record->first, g.y + record->second);
    std::this_thread::sleep_for(2s);
    shot(id, "2-setup.png");
    // On GNOME the screen's card asks for its picture: the desktop's dialog.
    ASSERT_NO_FATAL_FAILURE(sheet_ready(id, g, "3-ready.png"));
    const auto start = lowest(id, kButtonRed);
    ASSERT_TRUE(start) << "no Start button";
    click(g.x + start->first, g.y + start->second);

    // The take records: the mini panel shows its clock; the pointer moves over the screen.
    const std::string mini = window("OrvoPlenk Mini", 100 * 20);
    ASSERT_FALSE(mini.empty()) << editor_->text();
    const std::vector<std::pair<int, int>> moves = {{300, 250}, {1500, 850}};
    std::this_thread::sleep_for(1s);
    for (auto [x, y] : moves) {
        ASSERT_TRUE(session_->move_pointer(x, y));
        std::this_thread::sleep_for(1s);
    }
    shot(mini, "4-mini-panel.png");
    EXPECT_TRUE(item_during_take().has_value());
    // Stop: the panel's last button.
    const Geometry panel = geometry(mini);
    click(panel.x + panel.width - 22, panel.y + panel.height / 2);
    expect_take_open(id, 1, "5-first-take.png");
    if (HasFatalFailure()) return;
    if (gnome_) {
        // The one dialog was the still's: the take started from the choice kept then.
        EXPECT_EQ(gnome_->dialogs_opened(), 1u);
    }

    // The take: the monitor's pixels, and on GNOME the pointer's moves at exactly the places
    // it went (sway's portal draws the pointer into the picture and tells nothing of it).
    const fs::path first = takes().front();
    // The screen stays still but for the pointer, so the movie holds few frames over its length.
    const auto probe = ts::run({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                "stream=width,height,duration", "-of", "csv=p=0", (first / "screen.mp4").string()});
    EXPECT_TRUE(probe.out.starts_with("1920,1080,")) << probe.out;
    EXPECT_GT(std::atof(probe.out.c_str() + 10), 2.5) << probe.out;
    if (gnome_) {
        const auto bytes = ts::read_file(first / "telemetry.jsonl");
        const auto events = orvo::core::read_telemetry(std::string(bytes.begin(), bytes.end()));
        ASSERT_TRUE(events.has_value());
        std::size_t at = 0;
        for (auto [x, y] : moves) {
            while (at < events->size() && !((*events)[at].kind == orvo::core::EventKind::move &&
                                            (*events)[at].position.x == x / 1920.0 && (*events)[at].position.y == y / 1080.0))
                ++at;
            EXPECT_LT(at, events->size()) << "no move to " << x << "," << y;
        }
    }
    EXPECT_EQ(ask("properties").value("Title", ""), "OrvoPlenk · Готово до запису");

    // The next take from the status item: its "Record screen…" opens the sheet in this
    // window, the choice of screen kept; Stop chosen in its menu ends the take.
    const auto again = entry("Записати екран…");
    ASSERT_TRUE(again.has_value());
    ask("click " + (*again)["id"].dump());
    std::this_thread::sleep_for(3s);
    shot(id, "6-setup-again.png");
    const auto start_again = lowest(id, kButtonRed);
    ASSERT_TRUE(start_again) << "no Start button";
    click(g.x + start_again->first, g.y + start_again->second);
    ASSERT_FALSE(window("OrvoPlenk Mini", 100 * 20).empty()) << editor_->text();
    std::this_thread::sleep_for(2s);
    const auto stop = item_during_take();
    ASSERT_TRUE(stop.has_value());
    ask("click " + std::to_string(*stop));
    expect_take_open(id, 2, "7-second-take.png");
    if (gnome_) {
        EXPECT_EQ(gnome_->dialogs_opened(), 1u);
    }
    EXPECT_EQ(ask("properties").value("Title", ""), "OrvoPlenk · Готово до запису");
    const auto after = entry("Зупинити запис");
    ASSERT_TRUE(after.has_value());
    EXPECT_FALSE((*after)["properties"]["visible"].get<bool>());
}

// A take of a region (the lower-left quarter of the monitor, where the mini panel first sits)
// chosen in the record sheet: the desktop records every window, so the panel moves out of
// the region for the take (on sway through its control socket). It is beside the region on
// the desktop, and its colours are in no frame of the movie.
TEST_P(EditorRecordOnWayland, ARegionTakeFromTheSheetHasTheMiniPanelBesideTheRegionNotInIt) {
    constexpr int kLeft = 0, kTop = 540, kWidth = 960, kHeight = 540;
    seasoned_user(fmt::format(R"(,"mode":"region","sources":{{"display":null,"window":null,"region":{{"display":{{"display_id":0}},"bounds":{{"x":{},"y":{},"width":{},"height":{}}}}}}})",
                              kLeft, kTop, kWidth, kHeight));
    std::string id;
    Geometry g;
    open_sheet(id, g, "region-1-setup.png");
    if (HasFatalFailure()) return;
    // Before the take the panel sits where it first goes, inside the region.
    const std::string mini = window("OrvoPlenk Mini", 50 * 20);
    ASSERT_FALSE(mini.empty()) << editor_->text();
    const auto inside = [&](const Geometry& p) {
        return p.x < kLeft + kWidth && kLeft < p.x + p.width && p.y < kTop + kHeight && kTop < p.y + p.height;
    };
    // Its first place is the screen's lower left corner (on sway too, which has the window
    // only some time after it is mapped), not where the desktop first put it.
    const Geometry first = geometry(mini);
    EXPECT_LE(first.x, 24) << first.x << "," << first.y;
    EXPECT_GE(first.y + first.height, kTop + kHeight - 24) << first.x << "," << first.y;
    // During the take: the panel beside the region, its clock running.
    const Geometry during = start_take(id, g, mini, inside, [&](const Geometry& p) { return !inside(p); });
    EXPECT_FALSE(inside(during)) << during.x << "," << during.y << " " << during.width << "x" << during.height;
    ASSERT_TRUE(item_during_take().has_value());
    const auto panel = picture_of(mini);
    ASSERT_TRUE(panel.has_value());
    // The colours looked for in the movie are the panel's own.
    EXPECT_GT(panel_red_pixels(*panel), 10u);
    shot(mini, "region-2-mini-panel.png");
    // The desktop with the region's outline drawn in: sway's through grim. GNOME has no
    // screenshot service without its shell, and Xwayland's root cannot be read: there the
    // picture is put together after the take from the movie's first frame at the region's
    // place and the panel's own picture at its place.
    const fs::path desktop = session_->user_folder("desktop");
    x11("import", {"-window", mini, (desktop / "panel.png").string()});
    if (!gnome_) {
        const auto taken = session_->run("/usr/bin/grim", {(desktop / "desktop.png").string()});
        EXPECT_TRUE(taken && taken->status.success()) << (taken ? taken->err : taken.error().message());
    }
    for (auto [x, y] : std::vector<std::pair<int, int>>{{200, 700}, {800, 1000}}) {
        ASSERT_TRUE(session_->move_pointer(x, y));
        std::this_thread::sleep_for(1s);
    }
    click(during.x + during.width - 22, during.y + during.height / 2);
    expect_take_open(id, 1, "region-4-take.png");
    if (HasFatalFailure()) return;

    // The movie: the region's size, and in none of its frames the panel's colours.
    const fs::path movie = takes().front() / "screen.mp4";
    const auto probe = ts::run({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "stream=width,height",
                                "-of", "csv=p=0", movie.string()});
    EXPECT_EQ(probe.out, fmt::format("{},{}\n", kWidth, kHeight));
    const fs::path frames = session_->user_folder("frames");
    expect_no_panel_in(movie, frames);

    if (gnome_) {
        const auto composed = session_->run(
            "/usr/bin/convert", {"-size", "1920x1080", "xc:#202020", (frames / "f001.ppm").string(), "-geometry",
                                 fmt::format("+{}+{}", kLeft, kTop), "-composite", (desktop / "panel.png").string(),
                                 "-geometry", fmt::format("+{}+{}", during.x, during.y), "-composite",
                                 (desktop / "desktop.png").string()});
        EXPECT_TRUE(composed && composed->status.success()) << (composed ? composed->err : composed.error().message());
    }
    const auto outlined = session_->run(
        "/usr/bin/convert", {(desktop / "desktop.png").string(), "-fill", "none", "-stroke", "yellow", "-draw",
                             fmt::format("rectangle {},{} {},{}", kLeft, kTop, kLeft + kWidth - 1, kTop + kHeight - 1),
                             (desktop / "outlined.png").string()});
    EXPECT_TRUE(outlined && outlined->status.success()) << (outlined ? outlined->err : outlined.error().message());
    std::error_code ec;
    fs::copy_file(desktop / "outlined.png", out_ / "region-3-desktop.png", fs::copy_options::overwrite_existing, ec);
    EXPECT_FALSE(ec) << ec.message();
}

// Two monitors side by side, the editor on the first (the primary one).
class EditorRecordOnTwoMonitors : public EditorRecordOnWayland {
protected:
    std::uint32_t monitors() const override { return 2; }
};

// A take of the first monitor, chosen in the desktop's dialog: the desktop records every
// window, so the mini panel goes to the other monitor for the take. It is there on the
// desktop, and its colours are in no frame of the movie.
TEST_P(EditorRecordOnTwoMonitors, ADisplayTakeOfOneMonitorHasTheMiniPanelOnTheOther) {
    constexpr int kMonitor = 1920, kHeight = 1080;
    seasoned_user();
    std::string id;
    Geometry g;
    open_sheet(id, g, "monitors-1-setup.png");
    if (HasFatalFailure()) return;
    ASSERT_LT(g.x + g.width, kMonitor) << "the editor is not on the first monitor";
    // Before the take the panel sits on the first monitor, with the editor.
    const std::string mini = window("OrvoPlenk Mini", 50 * 20);
    ASSERT_FALSE(mini.empty()) << editor_->text();
    const auto on_first = [&](const Geometry& p) { return p.x < kMonitor; };
    // During the take: the panel on the second monitor, its clock running.
    const Geometry during = start_take(id, g, mini, on_first, [&](const Geometry& p) { return !on_first(p); });
    EXPECT_GE(during.x, kMonitor) << during.x << "," << during.y << " " << during.width << "x" << during.height;
    EXPECT_LE(during.x + during.width, 2 * kMonitor) << during.x << "," << during.y;
    ASSERT_TRUE(item_during_take().has_value());
    const auto panel = picture_of(mini);
    ASSERT_TRUE(panel.has_value());
    EXPECT_GT(panel_red_pixels(*panel), 10u);
    const fs::path desktop = session_->user_folder("desktop");
    x11("import", {"-window", mini, (desktop / "panel.png").string()});
    const std::vector<std::pair<int, int>> moves = {{300, 300}, {1200, 900}};
    for (auto [x, y] : moves) {
        ASSERT_TRUE(session_->move_pointer(x, y));
        std::this_thread::sleep_for(1s);
    }
    // Stop from the status item's menu: the pointer moves on the first monitor only.
    const auto stop = item_during_take();
    ASSERT_TRUE(stop.has_value());
    ask("click " + std::to_string(*stop));
    expect_take_open(id, 1, "monitors-3-take.png");
    if (HasFatalFailure()) return;

    // The recorded monitor is the first: the pointer's moves there are in the take's telemetry.
    const auto bytes = ts::read_file(takes().front() / "telemetry.jsonl");
    const auto events = orvo::core::read_telemetry(std::string(bytes.begin(), bytes.end()));
    ASSERT_TRUE(events.has_value());
    for (auto [x, y] : moves)
        EXPECT_TRUE(std::ranges::any_of(*events, [&](const orvo::core::Event& e) {
            return e.kind == orvo::core::EventKind::move && e.position.x == x / double(kMonitor) &&
                   e.position.y == y / double(kHeight);
        })) << "no move to " << x << "," << y;
    // The movie: one monitor's size, and in none of its frames the panel's colours.
    const fs::path movie = takes().front() / "screen.mp4";
    const auto probe = ts::run({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "stream=width,height",
                                "-of", "csv=p=0", movie.string()});
    EXPECT_EQ(probe.out, fmt::format("{},{}\n", kMonitor, kHeight));
    const fs::path frames = session_->user_folder("frames");
    expect_no_panel_in(movie, frames);

    // The desktop, put together as for the region take: the movie's first frame as the first
    // monitor, outlined, and the panel's own picture at its place on the second.
    const auto composed = session_->run(
        "/usr/bin/convert",
        {"-size", fmt::format("{}x{}", 2 * kMonitor, kHeight), "xc:#202020", (frames / "f001.ppm").string(), "-geometry",
         "+0+0", "-composite", (desktop / "panel.png").string(), "-geometry", fmt::format("+{}+{}", during.x, during.y),
         "-composite", "-fill", "none", "-stroke", "yellow", "-strokewidth", "3", "-draw",
         fmt::format("rectangle 1,1 {},{}", kMonitor - 2, kHeight - 2), (desktop / "desktop.png").string()});
    EXPECT_TRUE(composed && composed->status.success()) << (composed ? composed->err : composed.error().message());
    std::error_code ec;
    fs::copy_file(desktop / "desktop.png", out_ / "monitors-2-desktop.png", fs::copy_options::overwrite_existing, ec);
    EXPECT_FALSE(ec) << ec.message();
}

// Two outputs on sway, its portal casting the second. Its portal gives every output the
// position (0, 0), so which output is recorded is not known: the panel is not moved onto
// the second for the take (where a place taken from the portal would put it), and stays
// out of the movie on the first.
class EditorRecordOnTwoSwayOutputs : public EditorRecordOnTwoMonitors {
protected:
    std::uint32_t cast_monitor() const override { return 2; }
};

TEST_P(EditorRecordOnTwoSwayOutputs, ADisplayTakeOfTheSecondOutputLeavesThePanelOnTheFirst) {
    constexpr int kOutput = 1920, kHeight = 1080;
    seasoned_user();
    std::string id;
    Geometry g;
    open_sheet(id, g, "outputs-1-setup.png");
    if (HasFatalFailure()) return;
    ASSERT_LT(g.x + g.width, kOutput) << "the editor is not on the first output";
    const std::string mini = window("OrvoPlenk Mini", 50 * 20);
    ASSERT_FALSE(mini.empty()) << editor_->text();
    const auto on_first = [&](const Geometry& p) { return p.x + p.width <= kOutput; };
    start_take(id, g, mini, on_first, [](const Geometry&) { return true; });
    // The portal sends a picture of an output only when it changes: the pointer moves over it.
    for (auto [x, y] : std::vector<std::pair<int, int>>{{kOutput + 400, 300}, {kOutput + 900, 700}}) {
        ASSERT_TRUE(session_->move_pointer(x, y));
        std::this_thread::sleep_for(300ms);
    }
    ASSERT_TRUE(item_during_take().has_value());
    // A while into the take, the panel is still wholly on the first output.
    std::this_thread::sleep_for(2s);
    const Geometry during = geometry(mini);
    EXPECT_GT(during.width, 0);
    EXPECT_TRUE(on_first(during)) << during.x << "," << during.y;
    shot(mini, "outputs-1-mini-panel.png");
    const fs::path desktop = session_->user_folder("desktop") / "desktop.png";
    const auto taken = session_->run("/usr/bin/grim", {desktop.string()});
    EXPECT_TRUE(taken && taken->status.success()) << (taken ? taken->err : taken.error().message());
    std::error_code ec;
    fs::copy_file(desktop, out_ / "outputs-2-desktop.png", fs::copy_options::overwrite_existing, ec);
    EXPECT_FALSE(ec) << ec.message();
    std::this_thread::sleep_for(1s);
    const auto stop = item_during_take();
    ASSERT_TRUE(stop.has_value());
    ask("click " + std::to_string(*stop));
    expect_take_open(id, 1, "outputs-3-take.png");
    if (HasFatalFailure()) return;

    const fs::path movie = takes().front() / "screen.mp4";
    const auto probe = ts::run({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "stream=width,height",
                                "-of", "csv=p=0", movie.string()});
    EXPECT_EQ(probe.out, fmt::format("{},{}\n", kOutput, kHeight));
    expect_no_panel_in(movie, session_->user_folder("frames"));
}

INSTANTIATE_TEST_SUITE_P(Desktops, EditorRecordOnTwoSwayOutputs, ::testing::Values(Desktop::sway),
                         [](const auto& info) { return name_of(info.param); });

INSTANTIATE_TEST_SUITE_P(Desktops, EditorRecordOnTwoMonitors, ::testing::Values(Desktop::gnome),
                         [](const auto& info) { return name_of(info.param); });

INSTANTIATE_TEST_SUITE_P(Desktops, EditorRecordOnWayland, ::testing::Values(Desktop::gnome, Desktop::sway),
                         [](const auto& info) { return name_of(info.param); });

}  // namespace
