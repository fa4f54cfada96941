// The runner in this process on Xvfb and openbox: frames driven with a fixed
// clock and injected events, probed by reading the framebuffer back; the
// event-driven loop; input from the X server through xdotool.

#include "orvo_test_support/gui_fixture.hpp"
#include "orvo_test_support/temp_dir.hpp"

#include <imgui.h>
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <thread>

namespace orvo::ui::tk {
namespace {

using namespace std::chrono_literals;
using test_support::pixel_near;

// A test application: records what its hooks saw, draws a text field and a
// coloured block, and answers close requests as told.
class Probe final : public App {
public:
    std::vector<Event> hooked;      // events as the hook saw them
    std::vector<std::string> consumed;
    std::string field;              // the text field's content
    // What save stores: apart from the field, whose widget keeps its own
    // buffer while it has the keyboard and may write it back at any frame.
    std::string stored;
    bool cancel_close = false;
    int close_requests = 0;
    int saves = 0;
    std::vector<std::pair<std::uint8_t, Key>> consume;  // chords that logic takes
    std::function<void(Context&)> on_ui;

    void raw_input_hook(Context&, RawInput& input) override {
        hooked.insert(hooked.end(), input.events.begin(), input.events.end());
    }
    void logic(Context& ctx) override {
        for (const auto& [mods, key] : consume)
            if (ctx.consume_key(mods, key)) consumed.push_back(std::string(key_name(key)));
        if (ctx.viewport().close_requested) {
            ++close_requests;
            if (cancel_close) ctx.send_viewport_command(ViewportCommand::CancelClose);
        }
    }
    void ui(Context& ctx) override {
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize({300, 120});
        ImGui::Begin("probe", nullptr, ImGuiWindowFlags_NoDecoration);
        char buffer[256] = {};
        field.copy(buffer, sizeof buffer - 1);
        if (ImGui::GetFrameCount() <= 2) ImGui::SetKeyboardFocusHere();
        if (ImGui::InputText("##field", buffer, sizeof buffer)) field = buffer;
        ImGui::End();
        // A red block at 200..260 x 200..240 points on the background layer.
        ImGui::GetBackgroundDrawList()->AddRectFilled({200, 200}, {260, 240}, IM_COL32(230, 20, 20, 255));
        if (on_ui) on_ui(ctx);
    }
    std::array<float, 4> clear_color(const Context&) const override { return {0.0f, 0.25f, 0.5f, 1.0f}; }
    void save(Store& store) override {
        ++saves;
        store.set_string("probe", stored);
    }
};

struct Harness {
    std::optional<test_support::X11Server> server;
    test_support::TempDir data;
    test_support::FixedClock clock;
    std::unique_ptr<Runtime> rt;
    Probe* probe = nullptr;

    void start(bool fixed_clock, bool window_manager = true) {
        auto s = test_support::X11Server::start({.window_manager = window_manager, .bare_bindings = true});
        ASSERT_TRUE(s.has_value()) << s.error();
        server.emplace(std::move(*s));
        WindowOptions o;
        o.app_name = "OrvoProbe";
        o.inner_size = {400, 300};
        o.storage = data.path();
        auto created = Runtime::create(o, [&](CreationContext&) -> std::expected<std::unique_ptr<App>, std::string> {
            auto app = std::make_unique<Probe>();
            probe = app.get();
            return app;
        }, fixed_clock ? clock.clock() : Clock{});
        ASSERT_TRUE(created.has_value()) << created.error();
        rt = std::move(*created);
    }
    void frame() {
        rt->poll();
        ASSERT_TRUE(rt->frame());
    }
    std::string window_id() const { return std::to_string(rt->x11_window()); }
};

TEST(GuiRunner, InjectedFramesDrawAtKnownPlacesWithTheFixedClock) {
    Harness h;
    h.start(true);
    test_support::ContactSheet sheet("orvo-ui");
    h.rt->set_read_back(true);
    h.clock.set(12.5);
    h.frame();
    EXPECT_EQ(h.rt->context().time(), 12.5);
    const Image& img = h.rt->last_frame();
    ASSERT_EQ(img.width, 400u);
    ASSERT_EQ(img.height, 300u);
    EXPECT_TRUE(pixel_near(img.at(230, 220), 0xE61414)) << int(img.at(230, 220)[0]);
    EXPECT_TRUE(pixel_near(img.at(380, 280), 0x004080));  // the clear colour
    EXPECT_TRUE(pixel_near(img.at(199, 220), 0x004080));
    EXPECT_TRUE(pixel_near(img.at(230, 241), 0x004080));
    sheet.add("first frame: red block at 200,200 on the clear colour", img);
    h.frame();  // the field takes the keyboard focus asked for in the first frame

    // Typing into the focused field: press and release of one key in one frame still types.
    h.rt->inject(TextEvent{"a"});
    h.rt->inject(TextEvent{" "});
    h.rt->inject(TextEvent{"b"});
    h.rt->inject(KeyEvent{Key::Backspace, true, false, {}});
    h.rt->inject(KeyEvent{Key::Backspace, false, false, {}});
    h.clock.advance(0.016);
    h.frame();
    h.clock.advance(0.016);
    h.frame();
    EXPECT_EQ(h.probe->field, "a ");
    // A consumed chord never reaches the field.
    h.probe->consume = {{1, Key::A}};
    Modifiers cmd;
    cmd.mac_cmd = cmd.command = true;
    h.rt->inject(KeyEvent{Key::A, true, false, cmd});
    h.rt->inject(KeyEvent{Key::A, false, false, cmd});
    h.rt->inject(KeyEvent{Key::ControlLeft, false, false, {}});
    h.rt->inject(TextEvent{"z"});
    h.frame();
    h.frame();
    EXPECT_EQ(h.probe->consumed, std::vector<std::string>{"A"});
    EXPECT_EQ(h.probe->field, "a z");
    sheet.add("text field holding \"a z\"", h.rt->last_frame());
}

TEST(GuiRunner, SleepsWithoutInputAndWakesForARepaintFromAnotherThread) {
    Harness h;
    h.start(false);
    // Settle: the frames the start asks for.
    while (h.rt->wait(0.3)) h.rt->frame();
    const auto settled = h.rt->frames_run();
    const auto t0 = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - t0 < 2s)
        if (h.rt->wait(0.05)) h.rt->frame();
    EXPECT_EQ(h.rt->frames_run(), settled);

    std::thread worker([&] { h.rt->context().request_repaint_after(0.1); });
    worker.join();
    const auto asked = std::chrono::steady_clock::now();
    while (!h.rt->wait()) {
    }
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
    h.rt->frame();
    EXPECT_EQ(h.rt->frames_run(), settled + 1);
    EXPECT_GE(waited, 0.08);
    const auto t1 = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - t1 < 500ms)
        if (h.rt->wait(0.05)) h.rt->frame();
    EXPECT_EQ(h.rt->frames_run(), settled + 1);
}

// Runs frames as the loop does until the condition holds or five seconds pass.
template <class F>
bool run_until(Harness& h, F done) {
    const auto start = std::chrono::steady_clock::now();
    while (!done()) {
        if (std::chrono::steady_clock::now() - start > 5s) return false;
        if (h.rt->wait(0.05) && !h.rt->frame()) return done();
    }
    return true;
}

std::vector<std::pair<int, Key>> key_presses(const std::vector<Event>& events) {
    std::vector<std::pair<int, Key>> out;
    for (const Event& e : events)
        if (const auto* k = std::get_if<KeyEvent>(&e); k && k->pressed && !k->repeat) out.emplace_back(k->modifiers.mask(), k->key);
    return out;
}

TEST(GuiRunner, KeysFromTheXServerReachTheHookWithTheEditorsModifiers) {
    Harness h;
    h.start(false);
    const std::string id = h.window_id();
    ASSERT_TRUE(h.server->client("xdotool", {"windowactivate", "--sync", id}).has_value());
    ASSERT_TRUE(run_until(h, [&] { return glfwGetWindowAttrib(h.rt->window(), GLFW_FOCUSED) != 0; }));
    h.probe->consume = {{1, Key::S}};
    struct Case {
        std::vector<std::string> xdotool;
        std::pair<int, Key> chord;
    };
    const Case cases[] = {
        {{"key", "ctrl+s"}, {1, Key::S}},
        {{"key", "super+shift+r"}, {10, Key::R}},
        {{"key", "shift+Tab"}, {2, Key::Tab}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.xdotool[1]);
        h.probe->hooked.clear();
        std::vector<std::string> args = c.xdotool;
        ASSERT_TRUE(h.server->client("xdotool", args).has_value());
        ASSERT_TRUE(run_until(h, [&] {
            const auto presses = key_presses(h.probe->hooked);
            return std::find(presses.begin(), presses.end(), c.chord) != presses.end();
        })) << "presses seen: " << key_presses(h.probe->hooked).size();
    }
    ASSERT_TRUE(h.server->client("xdotool", {"type", "--delay", "20", "a b"}).has_value());
    ASSERT_TRUE(run_until(h, [&] { return h.probe->field == "a b"; })) << h.probe->field;
    // Neither the consumed Ctrl+S nor the "R" of Super+Shift+R reached the field.
    EXPECT_EQ(h.probe->consumed, std::vector<std::string>{"S"});
    for (const Event& e : h.probe->hooked)
        if (const auto* t = std::get_if<TextEvent>(&e)) {
            EXPECT_NE(t->text, "R");
        }
}

TEST(GuiRunner, ACloseRequestReachesTheHookAndCanBeCancelled) {
    Harness h;
    h.start(false);
    h.probe->cancel_close = true;
    ASSERT_TRUE(h.server->client("wmctrl", {"-c", "OrvoProbe"}).has_value());
    ASSERT_TRUE(run_until(h, [&] { return h.probe->close_requests == 1; }));
    EXPECT_TRUE(glfwGetWindowAttrib(h.rt->window(), GLFW_VISIBLE));
    EXPECT_EQ(h.probe->saves, 0);
    h.probe->cancel_close = false;
    h.probe->stored = "kept";
    ASSERT_TRUE(h.server->client("wmctrl", {"-c", "OrvoProbe"}).has_value());
    bool closed = false;
    const auto start = std::chrono::steady_clock::now();
    while (!closed && std::chrono::steady_clock::now() - start < 5s)
        if (h.rt->wait(0.05)) closed = !h.rt->frame();
    ASSERT_TRUE(closed);
    EXPECT_EQ(h.probe->saves, 1);
    EXPECT_EQ(h.data.read("app.json"), R"({"probe":"kept"})");
}

TEST(GuiRunner, AFailingCreatorMapsNoWindow) {
    auto s = test_support::X11Server::start({.window_manager = true, .bare_bindings = true});
    ASSERT_TRUE(s.has_value()) << s.error();
    const auto before = s->client("xwininfo", {"-root", "-tree"});
    WindowOptions o;
    o.persistence = false;
    auto r = run_native(o, [](CreationContext&) -> std::expected<std::unique_ptr<App>, std::string> {
        return std::unexpected(std::string("no GPU today"));
    });
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "no GPU today");
    EXPECT_EQ(s->client("xwininfo", {"-root", "-tree"}), before);
}

}  // namespace
}  // namespace orvo::ui::tk
