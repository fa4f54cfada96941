// The status item: its texts and menu items in each phase, the clock badge's
// geometry, and the real icon docked in trayer's tray under Xvfb and openbox.

#include "orvo_ui/status_item/status_item.hpp"
#include "status_item/pictures.hpp"
#include "tray_fixture.hpp"

#include "orvo_capture/session.hpp"
#include "orvo_platform/process.hpp"
#include "orvo_test_support/desktop_services.hpp"
#include "orvo_test_support/scoped_env.hpp"
#include "orvo_test_support/tied_child.hpp"
#include "orvo_test_support/x11_environment.hpp"

#include <cairo.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <mutex>
#include <regex>
#include <thread>
#include <vector>

namespace orvo::ui::status_item {
namespace {

using namespace testing;

using Kind = capture::session::Phase::Kind;
using shell::Command;


struct EnglishTexts {
    EnglishTexts() { Language::activate(Language::English); }
    ~EnglishTexts() { Language::activate(Language::Ukrainian); }
};

Recording recording(Kind phase, std::string elapsed = "00:00", std::int64_t countdown = 1,
                    Recording::Opening opening = Recording::Opening::None) {
    return Recording{phase, countdown, std::move(elapsed), opening};
}

// The command items shown, in menu order.
std::vector<Command> shown(const View& v) {
    std::vector<Command> out;
    for (const Item& i : v.items) {
        if (i.shown) out.push_back(i.command);
    }
    return out;
}

std::string text_of(const View& v, Command c) {
    for (const Item& i : v.items) {
        if (i.command == c) return i.text;
    }
    return {};
}

constexpr std::array<Command, 4> kAlways{Command::ShowEditor, Command::ShowMiniPanel, Command::Settings, Command::Quit};

std::vector<Command> with_always(std::vector<Command> first) {
    first.insert(first.end(), kAlways.begin(), kAlways.end());
    return first;
}

TEST(StatusItemView, EachPhaseShowsItsItemsAndTitle) {
    EnglishTexts english;
    struct Case {
        std::optional<Recording> recording;
        std::vector<Command> items;
        std::string title;
        std::optional<std::string> time;
    };
    const std::vector<Case> cases{
        {std::nullopt, with_always({Command::RecordScreen}), "OrvoPlenk · Ready to record", std::nullopt},
        {recording(Kind::Countdown, "00:00", 3), with_always({Command::StopRecording}), "OrvoPlenk · Recording in 3 s",
         "00:03"},
        {recording(Kind::Starting, "00:00"), with_always({Command::StopRecording}),
         "OrvoPlenk · Preparing screen recording… 00:00", "00:00"},
        {recording(Kind::Recording, "01:15"), with_always({Command::PauseRecording, Command::StopRecording}),
         "OrvoPlenk · Recording 01:15", "01:15"},
        {recording(Kind::PauseRequested, "01:16"), with_always({Command::StopRecording}), "OrvoPlenk · Pausing… 01:16",
         "01:16"},
        {recording(Kind::Paused, "01:16"), with_always({Command::ResumeRecording, Command::StopRecording}),
         "OrvoPlenk · Recording paused 01:16", "01:16"},
        {recording(Kind::Stopping, "01:20"), with_always({}), "OrvoPlenk · Saving recording…", std::nullopt},
        {recording(Kind::Stopping, "01:20", 1, Recording::Opening::Open), with_always({}),
         "OrvoPlenk · Opening recording…", std::nullopt},
        {recording(Kind::Stopping, "01:20", 1, Recording::Opening::Add), with_always({}), "OrvoPlenk · Adding scene…",
         std::nullopt},
    };
    for (const Case& c : cases) {
        const View v = view_of(c.recording);
        EXPECT_EQ(shown(v), c.items) << c.title;
        EXPECT_EQ(v.title, c.title);
        EXPECT_EQ(v.time, c.time) << c.title;
    }
}

TEST(StatusItemView, CountdownRelabelsStopAndLanguagesDiffer) {
    {
        EnglishTexts english;
        EXPECT_EQ(text_of(view_of(recording(Kind::Countdown, "00:00", 2)), Command::StopRecording), "Cancel countdown");
        EXPECT_EQ(text_of(view_of(recording(Kind::Recording)), Command::StopRecording), "Stop recording");
        EXPECT_EQ(text_of(view_of(std::nullopt), Command::ShowMiniPanel), "Show mini panel");
        // A countdown value the session does not know counts as one second.
        EXPECT_EQ(view_of(recording(Kind::Countdown, "00:00", 0)).title, "OrvoPlenk · Recording in 1 s");
    }
    const View uk = view_of(recording(Kind::Countdown, "00:00", 3));
    EXPECT_EQ(text_of(uk, Command::StopRecording), "Скасувати відлік");
    EXPECT_EQ(text_of(uk, Command::Quit), "Завершити OrvoPlenk");
    EXPECT_EQ(uk.title, "OrvoPlenk · Запис через 3 с");
    EXPECT_EQ(view_of(std::nullopt).title, "OrvoPlenk · Готово до запису");
}

TEST(StatusItemView, MinutesAreNotWrappedIntoHours) {
    EXPECT_EQ(minutes_seconds(75), "01:15");
    EXPECT_EQ(minutes_seconds(6000), "100:00");
    EXPECT_EQ(capture::session::elapsed_text(std::chrono::minutes(100)), "100:00");
    EnglishTexts english;
    EXPECT_EQ(view_of(recording(Kind::Recording, capture::session::elapsed_text(std::chrono::minutes(100)))).title,
              "OrvoPlenk · Recording 100:00");
}

// ---- Pictures ------------------------------------------------------------------

std::filesystem::path output_folder() {
    std::filesystem::path folder = std::filesystem::path(ORVO_TEST_OUTPUT) / "status-item";
    std::filesystem::create_directories(folder);
    return folder;
}

void save_png(const platform::tray::Picture& p, const std::string& name) {
    cairo_surface_t* s = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(const_cast<std::uint32_t*>(p.pixels.data())), CAIRO_FORMAT_ARGB32, p.width,
        p.height, p.width * 4);
    ASSERT_EQ(cairo_surface_write_to_png(s, (output_folder() / name).c_str()), CAIRO_STATUS_SUCCESS);
    cairo_surface_destroy(s);
}

// Red, green and blue of a pixel (the pictures are opaque where probed).
std::array<int, 3> rgb(const platform::tray::Picture& p, int x, int y) {
    const std::uint32_t v = p.pixels.at(static_cast<std::size_t>(y) * p.width + x);
    return {int((v >> 16) & 0xFF), int((v >> 8) & 0xFF), int(v & 0xFF)};
}

bool near(std::array<int, 3> got, std::array<int, 3> want, int tolerance) {
    for (int i = 0; i < 3; ++i) {
        if (std::abs(got[i] - want[i]) > tolerance) return false;
    }
    return true;
}

TEST(StatusItemBadge, GeometryAndSignsFollowThePhase) {
    const std::array<int, 3> body{36, 36, 41};  // sRGB (0.14, 0.14, 0.16)
    struct Case {
        Kind phase;
        std::string time;
        std::string name;
    };
    for (const Case& c : std::vector<Case>{{Kind::Recording, "01:15", "recording"},
                                           {Kind::Paused, "01:16", "paused"},
                                           {Kind::PauseRequested, "01:16", "pausing"},
                                           {Kind::Countdown, "00:03", "countdown"},
                                           {Kind::Recording, "100:00", "hundred-minutes"}}) {
        const Badge b = clock_badge(c.phase, c.time);
        save_png(b.picture, "badge-" + c.name + ".png");
        ASSERT_GT(b.text_width, 0) << c.name;
        EXPECT_EQ(b.picture.width, int(std::ceil(b.text_width)) + 42) << c.name;
        EXPECT_EQ(b.picture.height, std::max(int(std::ceil(b.text_height)) + 2, 18)) << c.name;
        EXPECT_EQ(b.sign_x, int(std::ceil(b.text_width)) + 30) << c.name;
        const int mid = b.picture.height / 2;
        const int sx = b.sign_x;
        // The rounded body behind the mark and the text, with clear corners.
        EXPECT_TRUE(near(rgb(b.picture, 22, 1), body, 2)) << c.name;
        EXPECT_EQ(b.picture.pixels[0] >> 24, 0u) << c.name;
        // The colour mark's ring left of the text.
        EXPECT_TRUE(near(rgb(b.picture, 6, mid), {246, 86, 59}, 40)) << c.name;
        switch (c.phase) {
            case Kind::Recording:
                EXPECT_TRUE(near(rgb(b.picture, sx + 3, mid), {255, 102, 112}, 6)) << c.name;
                break;
            case Kind::Paused:
            case Kind::PauseRequested:
                EXPECT_TRUE(near(rgb(b.picture, sx + 1, mid), {255, 194, 74}, 6)) << c.name;
                EXPECT_TRUE(near(rgb(b.picture, sx + 5, mid), {255, 194, 74}, 6)) << c.name;
                EXPECT_TRUE(near(rgb(b.picture, sx + 3, mid), body, 2)) << c.name;  // the gap between the bars
                break;
            case Kind::Countdown: {
                // A ring: white on its left edge, the body in its middle.
                const auto edge = rgb(b.picture, sx, mid);
                EXPECT_GT(edge[0], 150) << c.name;
                EXPECT_TRUE(near(rgb(b.picture, sx + 3, mid), body, 20)) << c.name;
                break;
            }
            default: break;
        }
    }
    // The wider time makes a wider badge.
    EXPECT_GT(clock_badge(Kind::Recording, "100:00").picture.width, clock_badge(Kind::Recording, "01:15").picture.width);
}

TEST(StatusItemBadge, MarkDecodesFromTheProductSvg) {
    auto mark = mark_picture(18);
    ASSERT_TRUE(mark.has_value()) << mark.error().message;
    EXPECT_EQ(mark->width, 18);
    EXPECT_EQ(mark->height, 18);
    save_png(*mark, "mark.png");
    // The ring's left side is drawn in the mark's colour; the centre of the ring
    // (left of the play triangle) is empty.
    const std::uint32_t ring = mark->pixels[9 * 18 + 1];
    EXPECT_GT(ring >> 24, 128u);
    EXPECT_EQ(mark->pixels[9 * 18 + 5] >> 24, 0u);
}

// ---- The real tray -----------------------------------------------------------

// Commands the menu sent, from the tray's thread.
struct Sent {
    std::mutex mutex;
    std::vector<Command> commands;
    std::function<void(Command)> sink() {
        return [this](Command c) {
            std::lock_guard lock(mutex);
            commands.push_back(c);
        };
    }
    std::vector<Command> taken() {
        std::lock_guard lock(mutex);
        return commands;
    }
};

TEST(StatusItemTray, WithoutATrayTheItemWaitsAndDocksWhenOneAppears) {
    EnglishTexts english;
    Sent sent;
    auto made = StatusBar::create(sent.sink());
    ASSERT_TRUE(made.has_value()) << made.error().message;
    std::optional<StatusBar> bar(std::move(*made));
    ASSERT_NE(bar->icon(), nullptr);
    // The null item: nothing took it, and the editor goes on with it.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(bar->icon()->docked());
    EXPECT_EQ(parent_of(bar->icon()->window()), root_id());
    EXPECT_EQ(bar->view().title, "OrvoPlenk · Ready to record");
    EXPECT_FALSE(bar->length().has_value());

    Tray tray = Tray::start();
    ASSERT_TRUE(eventually([&] { return bar->icon()->docked(); }));
    ASSERT_TRUE(eventually([&] { return parent_of(bar->icon()->window()) != root_id(); }));
    EXPECT_NE(wm_name(bar->icon()->window()).find("\"OrvoPlenk · Ready to record\""), std::string::npos);
    EXPECT_NE(run_client("xprop", {"-id", hex(bar->icon()->window()), "WM_CLASS"}).find("\"OrvoPlenkRecorder\""),
              std::string::npos);

    // The tray goes away and another one comes: the item docks in the new one.
    tray = Tray{};
    ASSERT_TRUE(eventually([&] { return !bar->icon()->docked(); }));
    Tray again = Tray::start();
    ASSERT_TRUE(eventually([&] { return bar->icon()->docked() && parent_of(bar->icon()->window()) != root_id(); }));
    EXPECT_NE(wm_name(bar->icon()->window()).find("\"OrvoPlenk · Ready to record\""), std::string::npos);
    // Dropping the item takes its window away.
    const std::uint32_t window = bar->icon()->window();
    bar.reset();
    EXPECT_FALSE(server->client("xwininfo", {"-id", hex(window)}).has_value());
}

TEST(StatusItemTray, OnlyTheMainThreadBuildsTheItem) {
    std::optional<std::expected<StatusBar, core::AppError>> made;
    std::thread([&] { made.emplace(StatusBar::create({})); }).join();
    ASSERT_TRUE(made.has_value());
    ASSERT_FALSE(made->has_value());
    EXPECT_EQ(made->error().message, "status bar requires main thread");
}

TEST(StatusItemTray, ALanguageSwitchRelabelsOnTheNextRefresh) {
    Sent sent;
    std::optional<StatusBar> bar;
    {
        EnglishTexts english;
        auto made = StatusBar::create(sent.sink());
        ASSERT_TRUE(made.has_value()) << made.error().message;
        bar.emplace(std::move(*made));
        EXPECT_EQ(bar->view().title, "OrvoPlenk · Ready to record");
        EXPECT_EQ(text_of(bar->view(), Command::Settings), "Settings…");
    }
    // Ukrainian again, no recording: the idle steady state is left for one refresh.
    bar->refresh(std::nullopt);
    EXPECT_EQ(bar->view().title, "OrvoPlenk · Готово до запису");
    EXPECT_EQ(text_of(bar->view(), Command::Settings), "Налаштування…");
    EXPECT_EQ(text_of(bar->view(), Command::RecordScreen), "Записати екран…");
    EXPECT_TRUE(eventually([&] { return wm_name(bar->icon()->window()).find("Готово до запису") != std::string::npos; }))
        << wm_name(bar->icon()->window());
    // A disabled item stays in the menu without a row to click.
    bar->set_enabled(Command::Settings, false);
    const Menu menu = menu_picture(bar->view());
    for (const auto& row : menu.rows) EXPECT_NE(kItems[row.id], Command::Settings);
    EXPECT_EQ(menu.rows.size(), 4u);  // Record, Show editor, Show mini panel, Quit
}

TEST(StatusItemTray, PhasesRetitleTheIconAndItsMenuSendsCommands) {
    EnglishTexts english;
    Tray tray = Tray::start();
    Sent sent;
    auto bar = StatusBar::create(sent.sink());
    ASSERT_TRUE(bar.has_value()) << bar.error().message;
    const std::uint32_t icon = bar->icon()->window();
    ASSERT_TRUE(eventually([&] { return bar->icon()->docked() && parent_of(icon) != root_id(); }));
    const std::string tree = run_client("xwininfo", {"-tree", "-root"});
    EXPECT_NE(tree.find(hex(icon)), std::string::npos);
    ASSERT_TRUE(eventually([&] { return wm_name(icon).find("Ready to record") != std::string::npos; }));

    struct Step {
        Recording recording;
        std::string title;
        bool badge;
    };
    for (const Step& s : std::vector<Step>{{recording(Kind::Countdown, "00:00", 3), "OrvoPlenk · Recording in 3 s", true},
                                           {recording(Kind::Recording, "01:15"), "OrvoPlenk · Recording 01:15", true},
                                           {recording(Kind::Paused, "01:16"), "OrvoPlenk · Recording paused 01:16", true},
                                           {recording(Kind::Stopping, "01:16"), "OrvoPlenk · Saving recording…", false}}) {
        bar->refresh(s.recording);
        EXPECT_EQ(bar->view().title, s.title);
        EXPECT_TRUE(eventually([&] { return wm_name(icon).find("\"" + s.title + "\"") != std::string::npos; }))
            << wm_name(icon);
        if (s.badge) {
            ASSERT_TRUE(bar->length().has_value()) << s.title;
            EXPECT_EQ(*bar->length(), bar->picture().width + 8);
            EXPECT_GT(bar->picture().width, 42);
        } else {
            EXPECT_FALSE(bar->length().has_value());
            EXPECT_EQ(bar->picture().width, 18);
        }
    }

    // A recording: the menu offers Pause and Stop; a click on the icon opens it
    // and a click on "Stop recording" sends that command.
    bar->refresh(recording(Kind::Recording, "01:17"));
    const Menu menu = menu_picture(bar->view());
    std::optional<int> stop_row;
    for (const auto& row : menu.rows) {
        if (kItems[row.id] == Command::StopRecording) stop_row = (row.top + row.bottom) / 2;
    }
    ASSERT_TRUE(stop_row.has_value());
    // The wider icon is laid out again by the tray: the click is made once the pointer is
    // over the icon itself, so a click that misses cannot pass for a menu that does not open.
    ASSERT_TRUE(eventually([&] {
        run_client("xdotool", {"mousemove", "--window", std::to_string(icon), "4", "4"});
        return pointer_over(icon);
    })) << geometry_of(icon);
    run_client("xdotool", {"click", "1"});
    ASSERT_TRUE(eventually([&] { return bar->icon()->menu_window().has_value(); }));
    const std::string geometry = run_client("xwininfo", {"-id", hex(*bar->icon()->menu_window())});
    std::smatch x, y;
    ASSERT_TRUE(std::regex_search(geometry, x, std::regex("Absolute upper-left X:\\s+(-?\\d+)")));
    ASSERT_TRUE(std::regex_search(geometry, y, std::regex("Absolute upper-left Y:\\s+(-?\\d+)")));
    run_client("xdotool", {"mousemove", std::to_string(std::stoi(x[1]) + 40), std::to_string(std::stoi(y[1]) + *stop_row),
                           "click", "1"});
    ASSERT_TRUE(eventually([&] { return !sent.taken().empty(); }));
    EXPECT_EQ(sent.taken(), std::vector<Command>{Command::StopRecording});
    EXPECT_FALSE(bar->icon()->menu_window().has_value());
    // A click outside an open menu closes it and sends nothing.
    bar->icon()->open_menu(300, 300);
    ASSERT_TRUE(bar->icon()->menu_window().has_value());
    // The screen with the badge in the tray and the open menu, for a person to look at.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    auto shot = test_support::RootShot::take(*server, (output_folder() / "tray-and-menu.png").string());
    ASSERT_TRUE(shot.has_value()) << shot.error();
    // The menu's dark body where it was opened.
    EXPECT_TRUE(near(shot->at(302, 302), {36, 36, 41}, 4));
    run_client("xdotool", {"mousemove", "1000", "900", "click", "1"});
    EXPECT_TRUE(eventually([&] { return !bar->icon()->menu_window().has_value(); }));
    EXPECT_EQ(sent.taken().size(), 1u);
}

// The status item where a StatusNotifierWatcher is on the session bus: the
// test watcher's host reads it and chooses from its menu.
struct Host {
    test_support::DesktopServices services;
    test_support::ScopedEnv bus;
    explicit Host(test_support::DesktopServices s) : services(std::move(s)), bus("DBUS_SESSION_BUS_ADDRESS", services.address()) {}
    nlohmann::json ask(const std::string& line) {
        auto a = services.ask(line);
        EXPECT_TRUE(a.has_value()) << (a ? "" : a.error());
        return a ? *a : nlohmann::json{};
    }
    // The shown entries' labels, and the menu id of a label.
    std::vector<std::string> shown_labels() {
        std::vector<std::string> out;
        const auto menu = ask("menu");
        for (const auto& c : menu["layout"]["children"])
            if (c["properties"].value("visible", true) && c["properties"].contains("label"))
                out.push_back(c["properties"]["label"]);
        return out;
    }
    int id_of(const std::string& label) {
        const auto menu = ask("menu");
        for (const auto& c : menu["layout"]["children"])
            if (c["properties"].value("label", "") == label) return c["id"];
        ADD_FAILURE() << "no menu entry " << label;
        return -1;
    }
};

std::unique_ptr<Host> host() {
    auto s = test_support::DesktopServices::start({"watcher"});
    if (!s) ADD_FAILURE() << s.error();
    return s ? std::make_unique<Host>(std::move(*s)) : nullptr;
}

TEST(StatusItemNotifier, WithAWatcherTheItemIsAStatusNotifierItemThroughEachPhase) {
    EnglishTexts english;
    auto h = host();
    ASSERT_TRUE(h);
    // A system tray runs too: the item goes to the watcher only.
    Tray tray = Tray::start();
    Sent sent;
    auto bar = StatusBar::create(sent.sink());
    ASSERT_TRUE(bar.has_value()) << bar.error().message;
    ASSERT_NE(bar->notifier(), nullptr);
    EXPECT_EQ(bar->icon(), nullptr);
    ASSERT_TRUE(eventually([&] { return bar->notifier()->registered(); }));
    EXPECT_EQ(h->ask("items")["items"], nlohmann::json::array({bar->notifier()->bus_name()}));
    auto props = h->ask("properties");
    EXPECT_EQ(props["Id"], "OrvoPlenkRecorder");
    EXPECT_EQ(props["Title"], "OrvoPlenk · Ready to record");
    EXPECT_EQ(props["ToolTip"][2], "OrvoPlenk · Ready to record");
    ASSERT_EQ(props["IconPixmap"].size(), 1u);
    EXPECT_EQ(props["IconPixmap"][0][0], 18);
    EXPECT_EQ(props["IconPixmap"][0][1], 18);
    EXPECT_EQ(props["IconPixmap"][0][2].size(), 18u * 18u * 4u);
    EXPECT_EQ(h->shown_labels(), (std::vector<std::string>{"OrvoPlenk · Ready to record", "Record screen…", "Show editor",
                                                          "Show mini panel", "Settings…", "Quit OrvoPlenk"}));

    struct Step {
        Recording recording;
        std::string title;
        std::vector<std::string> items;  // after the header
    };
    const std::vector<std::string> always{"Show editor", "Show mini panel", "Settings…", "Quit OrvoPlenk"};
    const auto with = [&](std::vector<std::string> first) {
        first.insert(first.end(), always.begin(), always.end());
        return first;
    };
    for (const Step& s : std::vector<Step>{
             {recording(Kind::Countdown, "00:00", 3), "OrvoPlenk · Recording in 3 s", with({"Cancel countdown"})},
             {recording(Kind::Recording, "01:15"), "OrvoPlenk · Recording 01:15", with({"Pause recording", "Stop recording"})},
             {recording(Kind::Paused, "01:16"), "OrvoPlenk · Recording paused 01:16",
              with({"Resume recording", "Stop recording"})},
             {recording(Kind::Stopping, "01:16"), "OrvoPlenk · Saving recording…", with({})}}) {
        bar->refresh(s.recording);
        ASSERT_TRUE(eventually([&] { return h->ask("properties")["Title"] == s.title; })) << s.title;
        props = h->ask("properties");
        EXPECT_EQ(props["ToolTip"][2], s.title);
        // The host gets the picture the item shows: the clock badge, or the mark while stopping.
        EXPECT_EQ(props["IconPixmap"][0][0], bar->picture().width) << s.title;
        EXPECT_EQ(props["IconPixmap"][0][1], bar->picture().height) << s.title;
        auto expected = s.items;
        expected.insert(expected.begin(), s.title);
        EXPECT_EQ(h->shown_labels(), expected);
    }

    // "Stop recording" chosen in the host's menu sends its command; a disabled entry sends nothing.
    bar->refresh(recording(Kind::Recording, "01:17"));
    ASSERT_TRUE(eventually([&] { return h->ask("properties")["Title"] == "OrvoPlenk · Recording 01:17"; }));
    bar->set_enabled(Command::Settings, false);
    const int settings = h->id_of("Settings…");
    EXPECT_EQ(h->ask("menu")["layout"]["children"][settings - 1]["properties"]["enabled"], false);
    h->ask("click " + std::to_string(settings));
    h->ask("click " + std::to_string(h->id_of("OrvoPlenk · Recording 01:17")));  // the header
    h->ask("click " + std::to_string(h->id_of("Stop recording")));
    ASSERT_TRUE(eventually([&] { return !sent.taken().empty(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(sent.taken(), std::vector<Command>{Command::StopRecording});
}

TEST(StatusItemNotifier, WithoutAnXServerTheItemStillReachesTheWatcher) {
    EnglishTexts english;
    auto h = host();
    ASSERT_TRUE(h);
    // A Wayland session's program without Xwayland: the item needs only the bus.
    test_support::ScopedEnv no_display("DISPLAY", nullptr);
    test_support::ScopedEnv wayland("WAYLAND_DISPLAY", "wayland-orvo-absent");
    Sent sent;
    auto bar = StatusBar::create(sent.sink());
    ASSERT_TRUE(bar.has_value()) << bar.error().message;
    ASSERT_NE(bar->notifier(), nullptr);
    ASSERT_TRUE(eventually([&] { return bar->notifier()->registered(); }));
    EXPECT_EQ(h->ask("properties")["Title"], "OrvoPlenk · Ready to record");
    h->ask("click " + std::to_string(h->id_of("Record screen…")));
    ASSERT_TRUE(eventually([&] { return !sent.taken().empty(); }));
    EXPECT_EQ(sent.taken(), std::vector<Command>{Command::RecordScreen});
}

}  // namespace
}  // namespace orvo::ui::status_item

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    orvo::test_support::X11Server::Options options;
    options.window_manager = true;
    ::testing::AddGlobalTestEnvironment(new orvo::test_support::SharedX11Server(options, orvo::ui::status_item::testing::server));
    return RUN_ALL_TESTS();
}
