// The menu bar on Xvfb: a click on File > Save and Ctrl + S typed with
// xdotool each hand Save to the frame loop once and wake it; in the editor
// the same choices save the open project, the bar shows the rebound keys,
// relabels with the language and opens the keyboard shortcut reference.

#include "orvo_ui/window_menu/window_menu.hpp"

#include "orvo_ui/design/install.hpp"
#include "orvo_ui/toolkit/runtime.hpp"

#include "permissions/simulated_access.hpp"
#include "shell/editor_harness.hpp"
#include "window_frames.hpp"

#include "orvo_test_support/gui_fixture.hpp"
#include "orvo_test_support/x11_environment.hpp"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace orvo::ui::window_menu {
namespace {

using namespace std::chrono_literals;
using shell::testing::Harness;

// A window that shows only the bar and keeps what its handler sent.
struct BarApp final : tk::App {
    shell::CommandChannel channel;
    std::optional<NativeMenu> menu;
    std::vector<Command> received;
    std::atomic<int> wakes{0};

    void logic(tk::Context& ctx) override {
        (void)menu->take_key_equivalents(ctx, false);
        while (auto c = channel.try_receive()) received.push_back(*c);
    }
    void ui(tk::Context& ctx) override { (void)menu->draw(ctx, 24); }
};

struct BarWindow {
    std::optional<test_support::X11Server> server;
    std::unique_ptr<tk::Runtime> rt;
    BarApp* app = nullptr;

    // With a window manager where keys typed with xdotool need the focus; injected clicks go without one.
    void start(bool wm) {
        auto s = test_support::X11Server::start({.window_manager = wm, .bare_bindings = true});
        ASSERT_TRUE(s.has_value()) << s.error();
        server.emplace(std::move(*s));
        tk::WindowOptions o;
        o.app_name = "OrvoMenuBar";
        o.inner_size = {640, 360};
        o.persistence = false;
        auto created = tk::Runtime::create(o, [&](tk::CreationContext& cc) -> std::expected<std::unique_ptr<tk::App>, std::string> {
            design::install(cc.ctx);
            auto a = std::make_unique<BarApp>();
            tk::Context* ctx = &cc.ctx;
            BarApp* raw = a.get();
            auto m = NativeMenu::create(a->channel.sender([ctx, raw] {
                ++raw->wakes;
                ctx->request_repaint();
            }));
            if (!m) return std::unexpected(m.error().text());
            a->menu.emplace(std::move(*m));
            if (auto r = a->menu->apply_bindings(Bindings{}); !r) return std::unexpected(r.error().text());
            app = a.get();
            return a;
        });
        ASSERT_TRUE(created.has_value()) << created.error();
        rt = std::move(*created);
    }
    template <class F>
    bool run_until(F done) {
        const auto start = std::chrono::steady_clock::now();
        while (!done()) {
            if (std::chrono::steady_clock::now() - start > 10s) return false;
            if (rt->wait(0.05)) rt->frame();
        }
        return true;
    }
    // Frames until nothing more is due: the loop would sleep.
    void settle() {
        for (int i = 0; i < 200 && rt->wait(0); ++i) rt->frame();
    }
    void click(tk::Vec2 at) {
        for (const tk::Event& e : {tk::Event{tk::PointerMoved{at}}, tk::Event{tk::ButtonEvent{at, tk::PointerButton::Primary, true, {}}},
                                   tk::Event{tk::ButtonEvent{at, tk::PointerButton::Primary, false, {}}}}) {
            rt->inject(e);
            rt->frame();
        }
        rt->frame();
    }
    tk::Rect title(const std::string& name) const {
        for (const auto& [t, r] : app->menu->geometry().titles)
            if (t == name) return r;
        ADD_FAILURE() << "no menu " << name;
        return {};
    }
    std::optional<tk::Rect> item(std::uint32_t id) const {
        for (const auto& [i, r] : app->menu->geometry().items)
            if (i == id) return r;
        return std::nullopt;
    }
};

struct MenuBarOnX11 : ::testing::Test {
    void SetUp() override { Language::activate(Language::English); }
    void TearDown() override { Language::activate(Language::Ukrainian); }
};

TEST_F(MenuBarOnX11, FileSaveClickedSendsSaveOnceAndWakesTheLoop) {
    BarWindow w;
    ASSERT_NO_FATAL_FAILURE(w.start(false));
    w.rt->frame();
    w.settle();
    const std::uint32_t save = w.app->menu->model().item_of(Command::Save)->id;
    EXPECT_FALSE(w.item(save)) << "File is closed at first";
    w.click(w.title("File").center());
    const auto r = w.item(save);
    ASSERT_TRUE(r) << "File did not open";
    EXPECT_GT(r->min.y, w.title("File").max.y - 1);
    w.click(r->center());
    w.settle();
    EXPECT_EQ(w.app->received, std::vector<Command>{Command::Save});
    EXPECT_EQ(w.app->wakes.load(), 1);
    EXPECT_FALSE(w.item(save)) << "the menu closes after the choice";

    // The handler alone wakes an idle loop: the wait ends with a frame due.
    w.settle();
    ASSERT_FALSE(w.rt->wait(0.2)) << "the loop is not idle";
    std::thread sender([&] {
        std::this_thread::sleep_for(100ms);
        (void)w.app->menu->menu_event(save);
    });
    const auto before = std::chrono::steady_clock::now();
    const bool due = w.rt->wait(60);
    sender.join();
    EXPECT_TRUE(due);
    EXPECT_LT(std::chrono::steady_clock::now() - before, 30s);
    w.rt->frame();
    EXPECT_EQ(w.app->received, (std::vector<Command>{Command::Save, Command::Save}));
}

TEST_F(MenuBarOnX11, CtrlSTypedWithXdotoolSendsSaveOnce) {
    BarWindow w;
    ASSERT_NO_FATAL_FAILURE(w.start(true));
    const std::string id = std::to_string(w.rt->x11_window());
    ASSERT_TRUE(w.server->client("xdotool", {"windowactivate", "--sync", id}).has_value());
    ASSERT_TRUE(w.run_until([&] { return glfwGetWindowAttrib(w.rt->window(), GLFW_FOCUSED) != 0; }));
    w.settle();
    ASSERT_TRUE(w.server->client("xdotool", {"key", "ctrl+s"}).has_value());
    ASSERT_TRUE(w.run_until([&] { return !w.app->received.empty(); }));
    w.settle();
    EXPECT_EQ(w.app->received, std::vector<Command>{Command::Save});
    EXPECT_EQ(w.app->wakes.load(), 1);
    // A rebinding moves the key: Ctrl + S does nothing, Ctrl + Alt + W saves.
    Bindings changed;
    changed.commands[Action::save] = Chord{kCommand | kOption, tk::Key::W};
    ASSERT_TRUE(w.app->menu->apply_bindings(changed).has_value());
    ASSERT_TRUE(w.server->client("xdotool", {"key", "ctrl+s"}).has_value());
    ASSERT_TRUE(w.server->client("xdotool", {"key", "ctrl+alt+w"}).has_value());
    ASSERT_TRUE(w.run_until([&] { return w.app->received.size() == 2; }));
    w.settle();
    EXPECT_EQ(w.app->received, (std::vector<Command>{Command::Save, Command::Save}));
}

// ---- In the editor ------------------------------------------------------------

constexpr const char* kEnglish = R"({"orvoplenk.language":"en"})";

struct EditorMenu : ::testing::Test {
    Harness h;
    void TearDown() override { Language::activate(Language::Ukrainian); }

    NativeMenu& menu() { return *h.editor->native_menu; }
    tk::Rect title(const std::string& name) {
        for (const auto& [t, r] : menu().geometry().titles)
            if (t == name) return r;
        ADD_FAILURE() << "no menu " << name;
        return {};
    }
    std::optional<tk::Rect> item_rect(std::uint32_t id) {
        for (const auto& [i, r] : menu().geometry().items)
            if (i == id) return r;
        return std::nullopt;
    }
    std::optional<tk::Rect> item(Command c) { return item_rect(menu().model().item_of(c)->id); }
    // A click through the X server: with a window manager the real pointer counts.
    void real_click(tk::Vec2 at) {
        const std::string id = std::to_string(h.rt->x11_window());
        ASSERT_TRUE(h.server->client("xdotool", {"mousemove", "--window", id, std::to_string(int(at.x)),
                                                 std::to_string(int(at.y)), "click", "1"}).has_value());
        for (int i = 0; i < 8; ++i) {
            glfwWaitEventsTimeout(0.03);
            h.frame();
        }
    }
    void choose(const std::string& menu_title, Command c, bool real = false) {
        const auto click = [&](tk::Vec2 at) { real ? real_click(at) : h.click(at); };
        click(title(menu_title).center());
        const auto r = item(c);
        ASSERT_TRUE(r) << menu_title << " did not open";
        click(r->center());
    }
    void open_project() {
        const std::filesystem::path folder = h.data.path() / "Demo.orvoplenk";
        shell::testing::write_bundle(folder);
        ASSERT_TRUE(h.editor->open(folder).has_value());
        h.editor->tour.step = 0;
        h.frames(2);
    }
    int edits = 0;
    // A trim that ends earlier each time.
    void edit() {
        ++edits;
        ASSERT_TRUE(h.editor->clip->trim(Tick(), Tick::from_units(19 - edits, 10)).has_value());
        h.editor->clip->finish_edit(0);
        ASSERT_TRUE(h.editor->clip->dirty);
    }
    bool shown(std::string_view id) const {
        const auto& v = h.editor->dialogs_shown;
        return std::find(v.begin(), v.end(), id) != v.end();
    }
};

TEST_F(EditorMenu, FileSaveAndCtrlSSaveTheOpenProject) {
    h.store(kEnglish);
    ASSERT_NO_FATAL_FAILURE(h.start({1000, 640}, {}, true));
    ASSERT_NO_FATAL_FAILURE(open_project());
    // The bar sits above the header.
    EXPECT_LT(title("File").max.y, h.editor->header_geometry.menu_button.min.y + 1);
    ASSERT_NO_FATAL_FAILURE(edit());
    const std::string id = std::to_string(h.rt->x11_window());
    ASSERT_TRUE(h.server->client("xdotool", {"windowactivate", "--sync", id}).has_value());
    ASSERT_NO_FATAL_FAILURE(choose("File", Command::Save, true));
    h.frames(2);
    EXPECT_FALSE(h.editor->clip->dirty);
    EXPECT_EQ(h.editor->status, "Changes saved");

    ASSERT_NO_FATAL_FAILURE(edit());
    h.editor->status.clear();
    ASSERT_TRUE(h.server->client("xdotool", {"key", "--window", id, "--clearmodifiers", "ctrl+s"}).has_value());
    for (int i = 0; i < 100 && h.editor->clip->dirty; ++i) {
        glfwWaitEventsTimeout(0.05);
        h.frame();
    }
    EXPECT_FALSE(h.editor->clip->dirty);
}

TEST_F(EditorMenu, KeysFollowTheBindingsAndTextsTheLanguage) {
    h.settings(R"({"shortcuts":{"commands":{"save":{"mods":5,"key":"W"},"undo":null}}})");
    ASSERT_NO_FATAL_FAILURE(h.start({1000, 640}));
    h.editor->tour.step = 0;
    h.frames(2);
    EXPECT_EQ(menu().model().item_of(Command::Save)->key, (Chord{kCommand | kOption, tk::Key::W}));
    EXPECT_FALSE(menu().model().item_of(Command::Undo)->key);
    // Ukrainian at start; English from the View menu's language item.
    EXPECT_EQ(menu().model().menus[1].title, "Файл");
    const Item& english = menu().model().menus[3].items[3].items[1];
    h.click(title("Вигляд").center());
    const auto at = item_rect(english.id);
    ASSERT_TRUE(at);
    h.click(at->center());
    h.frames(2);
    EXPECT_EQ(Language::current(), Language::English);
    std::vector<std::string> titles;
    for (const Menu& m : menu().model().menus) titles.push_back(m.title);
    EXPECT_EQ(titles, (std::vector<std::string>{"OrvoPlenk", "File", "Edit", "View", "Window", "Help"}));
    EXPECT_EQ(menu().model().item_of(Command::Save)->text, "Save");
    const auto& languages = menu().model().menus[3].items[3].items;
    EXPECT_EQ(languages[0].text, "Українська");
    EXPECT_EQ(languages[1].text, "English");
    EXPECT_FALSE(languages[0].checked);
    EXPECT_TRUE(languages[1].checked);
}

TEST_F(EditorMenu, SettingsApplyMovesTheMenuKey) {
    h.store(kEnglish);
    std::filesystem::create_directories(h.data.path() / "OrvoPlenk");
    ASSERT_NO_FATAL_FAILURE(h.start({1160, 750}, [](shell::EditorServices& s) {
        s.access = std::make_shared<permissions::testing::SimulatedAccessSource>();
        const auto none = []() -> capture_setup::DeviceListing { return std::vector<capture_setup::DeviceEntry>{}; };
        s.device_listers = {none, none};
    }));
    h.editor->tour.step = 0;
    h.frames(2);
    EXPECT_EQ(menu().model().item_of(Command::Save)->key, (Chord{kCommand, tk::Key::S}));
    ASSERT_NO_FATAL_FAILURE(choose("OrvoPlenk", Command::Settings));
    ASSERT_TRUE(h.editor->settings_dialog.has_value());
    h.editor->settings_dialog->pending.shortcuts.commands[Action::save] = Chord{kCommand | kOption, tk::Key::W};
    h.editor->settings_dialog->pending.shortcuts.commands[Action::export_] = std::nullopt;
    h.frames(2);
    const tk::AccessInfo* apply = nullptr;
    for (const auto& a : h.rt->context().access_records())
        if (a.label == "Apply") apply = &a;
    ASSERT_NE(apply, nullptr);
    h.click({(apply->min.x + apply->max.x) / 2, (apply->min.y + apply->max.y) / 2});
    EXPECT_FALSE(h.editor->settings_dialog.has_value()) << h.editor->settings_dialog->error;
    EXPECT_EQ(menu().model().item_of(Command::Save)->key, (Chord{kCommand | kOption, tk::Key::W}));
    EXPECT_FALSE(menu().model().item_of(Command::Export)->key);
    // The bar shows the new key beside the item.
    h.click(title("File").center());
    bool shown_key = false;
    for (const auto& a : h.rt->context().access_records()) shown_key = shown_key || a.label == "Ctrl + Alt + W";
    EXPECT_TRUE(shown_key);
    h.rt->set_read_back(true);
    h.frames(2);
    test_support::ContactSheet sheet("orvo-ui-menu-bar-file");
    sheet.add("File open after Save was bound to Ctrl + Alt + W and Export unbound", h.rt->last_frame());
}

TEST_F(EditorMenu, HelpKeyboardShortcutsOpensTheReferenceAsBuilt) {
    h.store(kEnglish);
    ASSERT_NO_FATAL_FAILURE(h.start({1000, 640}));
    h.editor->tour.step = 0;
    h.frames(2);
    ASSERT_NO_FATAL_FAILURE(choose("Help", Command::KeyboardShortcuts));
    h.frames(1);
    ASSERT_TRUE(h.editor->shortcut_groups);
    EXPECT_TRUE(shown("keyboard"));
    std::vector<std::string> titles;
    for (const auto& g : *h.editor->shortcut_groups) titles.push_back(g.title);
    EXPECT_EQ(titles, (std::vector<std::string>{"File", "Edit", "View", "Timeline", "Preview editing", "Recording",
                                                "Recording with drawing enabled", "Command menu", "Dialog navigation",
                                                "Interface scale", "OrvoPlenk", "Window"}));
    const auto& file = h.editor->shortcut_groups->front();
    EXPECT_EQ(file.entries[2], (std::pair<std::string, std::string>{"Save", "Ctrl + S"}));
    // The menu items are off while it is open.
    EXPECT_FALSE(menu().model().item_of(Command::OpenProject)->enabled);
    // A language switch leaves it as built.
    const auto before = *h.editor->shortcut_groups;
    Language::activate(Language::Ukrainian);
    menu().relabel();
    h.frames(2);
    EXPECT_EQ(*h.editor->shortcut_groups, before);
    // Escape closes it; opened again it is in the new language.
    h.rt->inject(tk::KeyEvent{tk::Key::Escape, true, false, {}});
    h.frame();
    h.rt->inject(tk::KeyEvent{tk::Key::Escape, false, false, {}});
    h.frames(2);
    EXPECT_FALSE(h.editor->shortcut_groups);
    ASSERT_TRUE(h.editor->run(Command::KeyboardShortcuts).has_value());
    EXPECT_EQ(h.editor->shortcut_groups->front().title, "Файл");
    test_support::ContactSheet sheet("orvo-ui-menu-bar");
    h.rt->set_read_back(true);
    h.frames(2);
    sheet.add("the reference opened from the menu, Ukrainian", h.rt->last_frame());
}

TEST_F(EditorMenu, WindowZoomFillsTheWorkAreaAndComesBack) {
    h.store(kEnglish);
    ASSERT_NO_FATAL_FAILURE(h.start({900, 600}, {}, true));
    h.editor->tour.step = 0;
    h.frames(2);
    const std::string id = std::to_string(h.rt->x11_window());
    ASSERT_TRUE(h.server->client("xdotool", {"windowactivate", "--sync", id}).has_value());
    const auto outer = [&] { return ui::testing::outer_frame(*h.server, id); };
    ASSERT_TRUE(h.frames_until([&] { return outer().size() == 4; }));
    const auto before = outer();
    const auto work = ui::testing::work_area(*h.server);
    ASSERT_EQ(work.size(), 4u);
    ASSERT_NE(before, work);
    const std::uint32_t zoom = menu().model().item_of(Standard::Zoom)->id;
    const auto choose_zoom = [&] {
        real_click(title("Window").center());
        const auto at = item_rect(zoom);
        ASSERT_TRUE(at) << "Window did not open";
        real_click(at->center());
    };
    ASSERT_NO_FATAL_FAILURE(choose_zoom());
    EXPECT_TRUE(h.frames_until([&] { return outer() == work; })) << "after the first Zoom";
    ASSERT_NO_FATAL_FAILURE(choose_zoom());
    EXPECT_TRUE(h.frames_until([&] { return outer() == before; })) << "after the second Zoom";
}

TEST_F(EditorMenu, AboutOpensItsSheetWithTheReleaseAndBuild) {
    h.store(kEnglish);
    ASSERT_NO_FATAL_FAILURE(h.start({1000, 640}));
    h.editor->tour.step = 0;
    h.frames(2);
    h.click(title("OrvoPlenk").center());
    const std::uint32_t about = menu().model().item_of(Standard::About)->id;
    const auto at = item_rect(about);
    ASSERT_TRUE(at);
    h.rt->set_read_back(true);
    h.click(at->center());
    h.frames(1);
    EXPECT_TRUE(h.editor->about_open);
    EXPECT_TRUE(shown("about"));
    EXPECT_EQ(build_id().size(), 12u);
    EXPECT_EQ(build_id().find_first_not_of("0123456789abcdef"), std::string_view::npos);
    test_support::ContactSheet sheet("orvo-ui-about");
    sheet.add("About OrvoPlenk", h.rt->last_frame());
    h.rt->inject(tk::KeyEvent{tk::Key::Escape, true, false, {}});
    h.frame();
    h.rt->inject(tk::KeyEvent{tk::Key::Escape, false, false, {}});
    h.frames(2);
    EXPECT_FALSE(h.editor->about_open);
}

}  // namespace
}  // namespace orvo::ui::window_menu
