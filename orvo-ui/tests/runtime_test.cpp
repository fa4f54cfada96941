// The runner in this process on Xvfb and openbox: frames driven with a fixed
// clock and injected events, probed by reading the framebuffer back; the
// event-driven loop; input from the X server through xdotool.

#include "orvo_test_support/gui_fixture.hpp"
#include "orvo_test_support/temp_dir.hpp"
#include "orvo_ui/toolkit/ui.hpp"
#include "orvo_platform/gpu_context.hpp"
#include "orvo_platform/gpu_texture.hpp"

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
    std::function<void(Context&)> on_logic;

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
        if (on_logic) on_logic(ctx);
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
    std::shared_ptr<platform::GpuContext> gpu;

    void start(bool fixed_clock, bool window_manager = true, platform::WindowApi api = WindowOptions{}.context_api) {
        auto s = test_support::X11Server::start({.window_manager = window_manager, .bare_bindings = true});
        ASSERT_TRUE(s.has_value()) << s.error();
        server.emplace(std::move(*s));
        WindowOptions o;
        o.app_name = "OrvoProbe";
        o.inner_size = {400, 300};
        o.storage = data.path();
        o.context_api = api;
        auto created = Runtime::create(o, [&](CreationContext& cc) -> std::expected<std::unique_ptr<App>, std::string> {
            gpu = cc.gpu;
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

// The preview may draw on a headless (EGL) context on the window's thread between frames; the
// window's context, GLX or EGL, and the headless one take turns there and both keep working.
TEST(GuiRunner, WindowAndHeadlessContextsTakeTurnsOnOneThread) {
    for (const auto& [api, name] : {std::pair{platform::WindowApi::Glx, "GLX"}, std::pair{platform::WindowApi::Egl, "EGL"}}) {
        SCOPED_TRACE(name);
        Harness h;
        h.start(true, false, api);
        ASSERT_TRUE(h.gpu);
        EXPECT_NE(h.gpu->adapter().find(name), std::string::npos) << h.gpu->adapter();
        h.rt->set_read_back(true);
        auto headless = platform::create_headless_context();
        ASSERT_TRUE(headless.has_value()) << headless.error().message();
        for (std::uint8_t round = 1; round <= 3; ++round) {
            SCOPED_TRACE(int(round));
            // The headless context current: the window's is not, and a texture goes up and comes back.
            ASSERT_TRUE((*headless)->make_current().has_value());
            EXPECT_FALSE(h.gpu->make_current().has_value());
            {
                // Ends with its own context current: texture names are per context.
                auto texture = platform::Texture::create(platform::TextureFormat::Rgba8, 2, 2);
                ASSERT_TRUE(texture.has_value()) << texture.error().message();
                std::vector<std::uint8_t> bytes(16, round), back(16);
                ASSERT_TRUE(texture->write(0, bytes).has_value());
                ASSERT_TRUE(texture->read(0, back).has_value());
                EXPECT_EQ(back, bytes);
            }
            // A frame of the window takes its own context back and draws.
            h.clock.advance(0.016);
            h.frame();
            EXPECT_TRUE(h.gpu->make_current().has_value());
            const Image& img = h.rt->last_frame();
            ASSERT_EQ(img.width, 400u);
            EXPECT_TRUE(pixel_near(img.at(230, 220), 0xE61414));
            EXPECT_TRUE(pixel_near(img.at(380, 280), 0x004080));
        }
        // The headless context ends while the window's is current; the window keeps drawing.
        headless->reset();
        h.frame();
        EXPECT_TRUE(pixel_near(h.rt->last_frame().at(230, 220), 0xE61414));
    }
}

// Large solid fills and images of opaque textures skip the texture lookup or the blending; the
// pixels are those of the blended, textured drawing: fills in their place, translucent ones
// blended over what is below, an opaque texture covering, the same texture at half alpha blended.
TEST(GuiRunner, LargeFillsAndOpaqueImagesDrawAsBlendedTexturedOnes) {
    Harness h;
    h.start(true, false);
    h.rt->set_read_back(true);
    auto texture = platform::Texture::create(platform::TextureFormat::Rgba8, 1, 1);
    ASSERT_TRUE(texture.has_value()) << texture.error().message();
    const std::vector<std::uint8_t> yellow{255, 255, 0, 255};
    ASSERT_TRUE(texture->write(0, yellow).has_value());
    TextureRegistry& textures = h.rt->context().textures();
    const TextureRegistry::Id id = textures.register_native(texture->name(), TextureFilter::Nearest, true);
    void* image = TextureRegistry::as_imgui(id);
    h.probe->on_ui = [&](Context&) {
        ImDrawList* list = ImGui::GetBackgroundDrawList();
        list->AddRectFilled({10, 130}, {150, 290}, IM_COL32(0, 200, 0, 255));    // opaque, 22,400 px
        list->AddRectFilled({20, 140}, {140, 200}, IM_COL32(255, 255, 255, 128));  // translucent, 7,200 px
        list->AddImage(image, {160, 130}, {390, 190});       // opaque texture, 13,800 px
        list->AddRectFilled({300, 140}, {310, 150}, IM_COL32(0, 0, 255, 255));   // small, over the image
        list->AddImage(image, {270, 250}, {390, 290}, {0, 0}, {1, 1}, IM_COL32(255, 255, 255, 128));
        list->AddRectFilled({20, 250}, {140, 280}, IM_COL32(255, 0, 0, 64));      // translucent after the image
    };
    h.frame();
    const Image& img = h.rt->last_frame();
    EXPECT_TRUE(pixel_near(img.at(80, 220), 0x00C800));   // the opaque fill
    EXPECT_TRUE(pixel_near(img.at(80, 170), 0x80E480));   // white at 128 over it
    EXPECT_TRUE(pixel_near(img.at(200, 160), 0xFFFF00));  // the opaque image
    EXPECT_TRUE(pixel_near(img.at(305, 145), 0x0000FF));  // the small fill over it
    EXPECT_TRUE(pixel_near(img.at(330, 270), 0x80A040));  // the image at 128 over the clear colour
    EXPECT_TRUE(pixel_near(img.at(80, 265), 0x409600));   // red at 64 over the green fill
    EXPECT_TRUE(pixel_near(img.at(230, 220), 0xE61414));  // the probe's red block
    EXPECT_TRUE(pixel_near(img.at(155, 160), 0x004080));  // the clear colour between
    test_support::ContactSheet sheet("orvo-ui-fills");
    sheet.add("fills, translucent fills, an opaque image and the same image at half alpha", img);
    textures.free(id);
}

// An opaque image at full alpha hides what was drawn under it: the commands before it no longer
// reach the pixels it covers, and the picture is the one an image of the same texels registered
// as possibly translucent (which hides nothing) gives: a fill, a blurred shadow and a line under
// an image at fractional places, with a translucent bar drawn over the image's edge after it.
// The texels a texture's registry can tell changed between two of its generations: the bounds
// of the boxes written since, or any of them after a write of unknown extent, a repointing or
// more writes than it keeps.
TEST(GuiRunner, TheRegistryTellsWhichTexelsChangedBetweenTwoGenerations) {
    Harness h;
    h.start(true, false);
    auto a = platform::Texture::create(platform::TextureFormat::Rgba8, 32, 16);
    auto b = platform::Texture::create(platform::TextureFormat::Rgba8, 8, 8);
    ASSERT_TRUE(a.has_value() && b.has_value());
    TextureRegistry& textures = h.rt->context().textures();
    const TextureRegistry::Id id = textures.register_native(a->name(), TextureFilter::Linear, true, Updates::Announced);
    ASSERT_EQ(textures.content(id)->width, 32);
    ASSERT_EQ(textures.content(id)->height, 16);
    textures.content_changed(id, Texels{2, 3, 5, 6});    // generation 1
    textures.content_changed(id, Texels{10, 0, 12, 2});  // 2
    textures.content_changed(id);                         // 3: unknown extent
    textures.content_changed(id, Texels{0, 15, 32, 16}); // 4
    ASSERT_TRUE(textures.update_native(id, b->name(), TextureFilter::Linear));  // 5
    textures.content_changed(id, Texels{1, 1, 2, 2});    // 6
    EXPECT_EQ(textures.content(id)->width, 8);
    const struct {
        std::uint64_t from, to;
        std::optional<Texels> changed;
    } cases[] = {
        {0, 0, Texels{}},          {0, 1, Texels{2, 3, 5, 6}},  {1, 2, Texels{10, 0, 12, 2}},
        {0, 2, Texels{2, 0, 12, 6}}, {2, 3, std::nullopt},       {1, 4, std::nullopt},
        {3, 4, Texels{0, 15, 32, 16}}, {4, 5, std::nullopt},     {5, 6, Texels{1, 1, 2, 2}},
        {6, 7, std::nullopt},       {4, 2, std::nullopt},
    };
    for (const auto& c : cases) {
        const std::optional<Texels> got = textures.changed_between(id, c.from, c.to);
        EXPECT_EQ(got.has_value(), c.changed.has_value()) << c.from << " to " << c.to;
        if (got && c.changed) {
            EXPECT_EQ(*got, *c.changed) << c.from << " to " << c.to;
        }
    }
    // More writes than are kept: the oldest are forgotten.
    for (int i = 0; i < 40; ++i) textures.content_changed(id, Texels{i % 8, 0, i % 8 + 1, 1});
    EXPECT_FALSE(textures.changed_between(id, 6, 46).has_value());
    EXPECT_EQ(textures.changed_between(id, 45, 46), (Texels{7, 0, 8, 1}));
    textures.free(id);
    EXPECT_FALSE(textures.changed_between(id, 45, 46).has_value());
}

TEST(GuiRunner, AnOpaqueImageHidesWhatIsUnderItWithThePictureUnchanged) {
    Harness h;
    h.start(true, false);
    h.rt->set_read_back(true);
    // Texels that filtering mixes, so that the image's edges depend on where it lies.
    const std::vector<std::uint8_t> texels{255, 255, 0, 255, 0, 160, 255, 255, 40, 200, 60, 255, 250, 80, 90, 255};
    auto opaque = platform::Texture::create(platform::TextureFormat::Rgba8, 2, 2);
    auto plain = platform::Texture::create(platform::TextureFormat::Rgba8, 2, 2);
    ASSERT_TRUE(opaque.has_value() && plain.has_value());
    ASSERT_TRUE(opaque->write(0, texels).has_value() && plain->write(0, texels).has_value());
    TextureRegistry& textures = h.rt->context().textures();
    const TextureRegistry::Id hiding = textures.register_native(opaque->name(), TextureFilter::Linear, true);
    const TextureRegistry::Id showing = textures.register_native(plain->name(), TextureFilter::Linear, false);
    const Rect image{{40.3f, 140.6f}, {180.7f, 230.2f}};
    TextureRegistry::Id drawn = hiding;
    h.probe->on_ui = [&](Context&) {
        ImDrawList* list = ImGui::GetBackgroundDrawList();
        list->AddRectFilled({0, 125}, {195, 300}, IM_COL32(30, 30, 34, 255));
        paint_shadow(list, Shadow{{0, 7}, 24, 0, Color32::black_alpha(96)}, image, 0);
        list->AddLine({10, 150}, {190, 220}, IM_COL32(255, 255, 255, 200), 3);
        list->AddImage(TextureRegistry::as_imgui(drawn), {image.min.x, image.min.y}, {image.max.x, image.max.y});
        list->AddRectFilled({30, 180}, {100, 190}, IM_COL32(255, 0, 0, 100));
    };
    // Whether a command drawn before the image of `name` still reaches the middle of the image.
    const auto reaches_under = [&](unsigned name) {
        const ImDrawData* data = ImGui::GetDrawData();
        for (int l = 0; l < data->CmdListsCount; ++l)
            for (const ImDrawCmd& cmd : data->CmdLists[l]->CmdBuffer) {
                if (cmd.TextureId == reinterpret_cast<ImTextureID>(std::uintptr_t(name))) return false;
                const Vec2 m = image.center();
                if (cmd.UserCallback == nullptr && cmd.ElemCount > 0 && cmd.ClipRect.x <= m.x && m.x < cmd.ClipRect.z &&
                    cmd.ClipRect.y <= m.y && m.y < cmd.ClipRect.w)
                    return true;
            }
        return false;
    };
    h.frame();
    h.frame();
    const Image cut = h.rt->last_frame();
    EXPECT_FALSE(reaches_under(opaque->name()));
    drawn = showing;
    h.frame();
    h.frame();
    const Image whole = h.rt->last_frame();
    EXPECT_TRUE(reaches_under(plain->name()));
    long differing = 0;
    for (std::uint32_t y = 125; y < 300; ++y)
        for (std::uint32_t x = 0; x < 195; ++x) differing += cut.at(x, y) != whole.at(x, y);
    EXPECT_EQ(differing, 0);
    EXPECT_FALSE(pixel_near(cut.at(110, 185), 0x1E1E22, 20));  // the image in the middle, not the fill
    EXPECT_FALSE(pixel_near(cut.at(110, 234), 0x1E1E22, 2));   // the shadow below it darkens the fill
    test_support::ContactSheet sheet("orvo-ui-covered");
    sheet.add("a fill, a shadow and a line under an opaque image, a translucent bar over its edge", cut);
    sheet.add("the same with the image's texels registered as possibly translucent", whole);
    textures.free(hiding);
    textures.free(showing);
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
    // The server frees the windows of the closed connection in its own time (a tree walked
    // meanwhile fails on a window just gone): the tree is read until it is the one before.
    auto after = s->client("xwininfo", {"-root", "-tree"});
    for (int i = 0; i < 50 && after != before; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        after = s->client("xwininfo", {"-root", "-tree"});
    }
    EXPECT_EQ(after, before);
}


// What xprop prints for one property of a window.
std::string property(const Harness& h, std::uint64_t window, const std::string& name) {
    return h.server->client("xprop", {"-id", std::to_string(window), name}).value_or("");
}

TEST(GuiViewports, AChildViewportFloatsWithoutDecorationsTakesNoFocusAndDrawsItsText) {
    Harness h;
    h.start(false);
    test_support::ContactSheet sheet("orvo-ui-viewports");
    h.rt->set_read_back(true);
    const std::string main_id = h.window_id();
    ASSERT_TRUE(h.server->client("xdotool", {"windowactivate", "--sync", main_id}).has_value());
    ASSERT_TRUE(run_until(h, [&] { return glfwGetWindowAttrib(h.rt->window(), GLFW_FOCUSED) != 0; }));
    const auto active_before = h.server->client("xdotool", {"getactivewindow"});
    ASSERT_TRUE(active_before.has_value());

    constexpr ViewportId kMini = 0x6d696e69;
    bool show = true, cancel = false;
    int close_requests = 0;
    ViewportInfo seen;
    h.probe->on_ui = [&](Context& ctx) {
        if (!show) return;
        ViewportOptions o;
        o.title = "OrvoProbe Mini";
        o.inner_size = {220, 60};
        o.position = {500, 400};
        o.decorations = false;
        o.resizable = false;
        o.floating = true;
        o.active = false;
        o.clear_color = {0, 0, 0, 1};
        ctx.show_viewport_immediate(kMini, o, [&](Context& c) {
            seen = c.viewport();
            EXPECT_EQ(c.viewport_id(), kMini);
            if (c.viewport().close_requested) {
                ++close_requests;
                if (cancel) c.send_viewport_command(ViewportCommand::CancelClose);
                else show = false;
            }
            Ui ui = Ui::in_window(c);
            ui.add_space(10);
            label(ui, "MINI PANEL", FontId{20, kProportional}, Color32::white());
        });
    };
    h.rt->context().request_repaint();
    ASSERT_TRUE(run_until(h, [&] { return h.rt->child_x11_window(kMini) != 0; }));
    const std::uint64_t child = h.rt->child_x11_window(kMini);
    // Managed by openbox once it has set the frame's extents.
    ASSERT_TRUE(run_until(h, [&] { return property(h, child, "_NET_FRAME_EXTENTS").find(" = ") != std::string::npos; }));
    EXPECT_NE(property(h, child, "_NET_WM_STATE").find("_NET_WM_STATE_ABOVE"), std::string::npos);
    EXPECT_EQ(property(h, child, "_NET_FRAME_EXTENTS"), "_NET_FRAME_EXTENTS(CARDINAL) = 0, 0, 0, 0\n");
    EXPECT_EQ(property(h, child, "_NET_WM_USER_TIME"), "_NET_WM_USER_TIME(CARDINAL) = 0\n");
    // Frames go on a while: the window manager never hands the child the focus.
    const auto t0 = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - t0 < 500ms) {
        h.rt->context().request_repaint();
        if (h.rt->wait(0.05)) {
            ASSERT_TRUE(h.rt->frame());
        }
    }
    EXPECT_EQ(h.server->client("xdotool", {"getactivewindow"}), active_before);
    EXPECT_TRUE(glfwGetWindowAttrib(h.rt->window(), GLFW_FOCUSED));
    EXPECT_FALSE(seen.focused);
    EXPECT_TRUE(seen.visible);
    EXPECT_EQ(seen.inner_size, (Vec2{220, 60}));

    // Its text, drawn in white on black at 10 points from the top.
    const Image* img = h.rt->child_frame(kMini);
    ASSERT_NE(img, nullptr);
    ASSERT_EQ(img->width, 220u);
    ASSERT_EQ(img->height, 60u);
    int white_in_text = 0, lit_elsewhere = 0;
    for (std::uint32_t y = 0; y < img->height; ++y)
        for (std::uint32_t x = 0; x < img->width; ++x) {
            const bool text_band = y >= 10 && y < 40 && x < 160;
            const auto p = img->at(x, y);
            if (text_band && pixel_near(p, 0xFFFFFF, 40)) ++white_in_text;
            if (!text_band && !pixel_near(p, 0x000000, 8)) ++lit_elsewhere;
        }
    EXPECT_GT(white_in_text, 60);
    EXPECT_EQ(lit_elsewhere, 0);
    // The main window still draws its own content (the shared font atlas kept its texture).
    EXPECT_TRUE(pixel_near(h.rt->last_frame().at(230, 220), 0xE61414));
    sheet.add("child viewport: \"MINI PANEL\" in white", *img);
    sheet.add("main window beside it", h.rt->last_frame());

    // Its own close request: refused, then granted by no longer showing it.
    cancel = true;
    ASSERT_TRUE(h.server->client("wmctrl", {"-c", "OrvoProbe Mini"}).has_value());
    ASSERT_TRUE(run_until(h, [&] { return close_requests == 1; }));
    EXPECT_NE(h.rt->child_window(kMini), nullptr);
    EXPECT_EQ(h.probe->close_requests, 0);  // the main window was not asked
    cancel = false;
    ASSERT_TRUE(h.server->client("wmctrl", {"-c", "OrvoProbe Mini"}).has_value());
    ASSERT_TRUE(run_until(h, [&] { return close_requests == 2; }));
    h.rt->context().request_repaint();
    ASSERT_TRUE(run_until(h, [&] { return h.rt->child_window(kMini) == nullptr; }));
    EXPECT_EQ(h.rt->child_count(), 0u);
    EXPECT_FALSE(h.server->client("xwininfo", {"-id", std::to_string(child)}).has_value());
    h.rt->context().request_repaint();
    ASSERT_TRUE(run_until(h, [&] { return h.rt->frames_run() > 0 && !h.rt->wait(0); }));
    EXPECT_TRUE(pixel_near(h.rt->last_frame().at(230, 220), 0xE61414));
}

TEST(GuiViewports, FullScreenAndBackWithTheWindowManagersState) {
    Harness h;
    h.start(false);
    std::optional<ViewportCommand> send;
    h.probe->on_logic = [&](Context& ctx) {
        if (send) ctx.send_viewport_command(*std::exchange(send, std::nullopt));
    };
    const std::uint64_t id = h.rt->x11_window();
    struct Step {
        ViewportCommand command;
        bool fullscreen;
        Vec2 size;
    };
    for (const Step& step : {Step{ViewportCommand::Fullscreen, true, {1920, 1080}}, Step{ViewportCommand::Windowed, false, {400, 300}}}) {
        SCOPED_TRACE(step.fullscreen ? "full screen" : "windowed");
        send = step.command;
        h.rt->context().request_repaint();
        ASSERT_TRUE(run_until(h, [&] {
            h.rt->context().request_repaint_after(0.05);
            const ViewportInfo& v = h.rt->context().viewport();
            return v.fullscreen == step.fullscreen && v.inner_size == step.size;
        })) << h.rt->context().viewport().inner_size.x;
        EXPECT_EQ(property(h, id, "_NET_WM_STATE").find("_NET_WM_STATE_FULLSCREEN") != std::string::npos, step.fullscreen);
    }
}

TEST(GuiViewports, StartDragHandsTheWindowToTheWindowManagerUntilTheRelease) {
    Harness h;
    h.start(false);
    bool dragging = false;
    h.probe->on_logic = [&](Context& ctx) {
        for (const Event& e : ctx.input().events)
            if (const auto* b = std::get_if<ButtonEvent>(&e); b && b->pressed && b->button == PointerButton::Primary && !dragging) {
                dragging = true;
                ctx.send_viewport_command(ViewportCommand::StartDrag);
            }
    };
    const std::string id = h.window_id();
    ASSERT_TRUE(h.server->client("xdotool", {"windowactivate", "--sync", id}).has_value());
    while (h.rt->wait(0.2)) h.rt->frame();
    const Vec2 before = h.rt->context().viewport().position;
    ASSERT_TRUE(h.server->client("xdotool", {"mousemove", "--window", id, "350", "250"}).has_value());
    ASSERT_TRUE(h.server->client("xdotool", {"mousedown", "1"}).has_value());
    ASSERT_TRUE(run_until(h, [&] { return dragging; }));
    while (h.rt->wait(0.2)) h.rt->frame();
    for (int i = 1; i <= 4; ++i) {
        ASSERT_TRUE(h.server->client("xdotool", {"mousemove_relative", "--", "30", "20"}).has_value());
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(h.server->client("xdotool", {"mouseup", "1"}).has_value());
    ASSERT_TRUE(run_until(h, [&] {
        h.rt->context().request_repaint_after(0.05);
        const Vec2 p = h.rt->context().viewport().position;
        return std::abs(p.x - before.x - 120) <= 2 && std::abs(p.y - before.y - 80) <= 2;
    })) << h.rt->context().viewport().position.x - before.x << "," << h.rt->context().viewport().position.y - before.y;
    // The interface got a release: no button stays held.
    EXPECT_FALSE(ImGui::GetIO().MouseDown[0]);
}


// The record is read again only after the X server reports a change: moves, sizes and property
// changes made by another client reach it, with the values the server gives when asked.
TEST(GuiViewports, ChangesByAnotherClientReachTheRecord) {
    Harness h;
    h.start(false);
    const std::string id = h.window_id();
    const auto asked_position = [&] {
        int x = 0, y = 0;
        glfwGetWindowPos(h.rt->window(), &x, &y);
        return Vec2{float(x), float(y)};
    };
    struct Step {
        const char* name;
        std::vector<std::string> command;  // the program, then its arguments
        std::function<bool(const ViewportInfo&)> holds;
    };
    const Step steps[] = {
        {"moved", {"xdotool", "windowmove", id, "237", "151"},
         [&](const ViewportInfo& v) { return v.position == asked_position(); }},
        {"sized", {"xdotool", "windowsize", id, "333", "222"},
         [](const ViewportInfo& v) { return v.inner_size == Vec2{333, 222}; }},
        {"made full screen", {"wmctrl", "-i", "-r", id, "-b", "add,fullscreen"},
         [](const ViewportInfo& v) { return v.fullscreen && v.inner_size.x > 1000; }},
        {"back from full screen", {"wmctrl", "-i", "-r", id, "-b", "remove,fullscreen"},
         [](const ViewportInfo& v) { return !v.fullscreen && v.inner_size == Vec2{333, 222}; }},
        {"moved again", {"xdotool", "windowmove", id, "41", "67"},
         [&](const ViewportInfo& v) { return v.position == asked_position(); }},
    };
    h.rt->context().request_repaint();
    ASSERT_TRUE(run_until(h, [&] { return h.rt->context().viewport().visible; }));
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const Vec2 before = asked_position();
        const bool move = step.command[1] == "windowmove";
        const std::vector<std::string> args(step.command.begin() + 1, step.command.end());
        ASSERT_TRUE(h.server->client(step.command.front(), args).has_value());
        EXPECT_TRUE(run_until(h, [&] {
            h.rt->context().request_repaint_after(0.05);
            return (!move || asked_position() != before) && step.holds(h.rt->context().viewport());
        }));
    }
}

TEST(GuiViewports, WindowCommandsAndTheirQueries) {
    Harness h;
    h.start(false);
    std::optional<ViewportCommand> send;
    h.probe->on_logic = [&](Context& ctx) {
        if (send) ctx.send_viewport_command(*std::exchange(send, std::nullopt));
    };
    struct Step {
        ViewportCommand command;
        const char* name;
        std::function<bool(const ViewportInfo&)> holds;
    };
    const Step steps[] = {
        {ViewportCommand::Maximize, "maximise", [](const ViewportInfo& v) { return v.maximized && v.inner_size.x > 1000; }},
        {ViewportCommand::Restore, "restore", [](const ViewportInfo& v) { return !v.maximized && v.inner_size == Vec2{400, 300}; }},
        {ViewportCommand::Minimize, "minimise", [](const ViewportInfo& v) { return v.minimized; }},
        {ViewportCommand::Restore, "restore again", [](const ViewportInfo& v) { return !v.minimized && v.visible; }},
        {ViewportCommand::Hidden, "hide", [](const ViewportInfo& v) { return !v.visible; }},
        {ViewportCommand::Visible, "show", [](const ViewportInfo& v) { return v.visible; }},
        {ViewportCommand::Focus, "focus", [](const ViewportInfo& v) { return v.focused; }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        send = step.command;
        h.rt->context().request_repaint();
        EXPECT_TRUE(run_until(h, [&] {
            h.rt->context().request_repaint_after(0.05);
            return !send && step.holds(h.rt->context().viewport());
        }));
    }
    // Moving and resizing the inside, read back as the viewport's position and size.
    h.probe->on_logic = [&](Context& ctx) {
        if (ctx.frame_number() == 0 || ctx.viewport().position != Vec2{120, 80}) ctx.send_viewport_position({120, 80});
        if (ctx.viewport().inner_size != Vec2{320, 240}) ctx.send_viewport_inner_size({320, 240});
    };
    EXPECT_TRUE(run_until(h, [&] {
        h.rt->context().request_repaint_after(0.05);
        const ViewportInfo& v = h.rt->context().viewport();
        return v.position == Vec2{120, 80} && v.inner_size == Vec2{320, 240};
    }));
}

}  // namespace
}  // namespace orvo::ui::tk
