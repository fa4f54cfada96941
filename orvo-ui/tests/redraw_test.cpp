// A window draws again only where its picture changed: each scene's frames, read back through the
// kept picture, and the window's own pixels on the X server after each frame, against the same
// frames drawn whole straight into the window (ORVO_UI_FULL_REDRAW=1), pixel for pixel, on Xvfb,
// in windows of both kinds of GL context.

#include "orvo_test_support/gui_fixture.hpp"
#include "orvo_ui/toolkit/bands.hpp"
#include "orvo_ui/toolkit/runtime.hpp"
#include "orvo_ui/toolkit/ui.hpp"
#include "orvo_platform/gpu_texture.hpp"

#include <epoxy/gl.h>
#include <imgui.h>
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3native.h>
#include <X11/Xutil.h>
#undef None
#undef Bool
#undef Status
#undef Success
#undef Always

namespace orvo::ui::tk {
namespace {

class SceneApp final : public App {
public:
    std::function<void(Context&)> draw;
    void ui(Context& ctx) override {
        // Something that stays: a panel with a label.
        ImDrawList* list = ImGui::GetBackgroundDrawList();
        list->AddRectFilled({8, 8}, {392, 292}, IM_COL32(40, 44, 52, 255), 10);
        list->AddText({250, 270}, IM_COL32(200, 200, 210, 255), "kept picture");
        if (draw) draw(ctx);
    }
    std::array<float, 4> clear_color(const Context&) const override { return {0.1f, 0.12f, 0.16f, 1.0f}; }
};

constexpr ViewportId kChild = 0x6b696420;

// One run of a scene: what the frames showed, what the windows themselves showed after each, and
// how much of each was drawn again.
struct Frames {
    std::vector<Image> frames, child_frames;
    std::vector<Image> shown, child_shown;
    std::vector<long> redrawn;
};

// What the X server shows in a window (its own pixels, read back over the connection), rows from
// the top, at full alpha.
Image window_pixels(GLFWwindow* window) {
    Image img;
    int w = 0, h = 0;
    glfwGetFramebufferSize(window, &w, &h);
    XImage* x = XGetImage(glfwGetX11Display(), glfwGetX11Window(window), 0, 0, unsigned(w), unsigned(h), AllPlanes,
                          ZPixmap);
    if (x == nullptr) return img;
    img.width = std::uint32_t(w);
    img.height = std::uint32_t(h);
    img.rgba.resize(std::size_t(w) * std::size_t(h) * 4);
    for (int y = 0; y < h; ++y)
        for (int c = 0; c < w; ++c) {
            const unsigned long p = XGetPixel(x, c, y);
            std::uint8_t* o = &img.rgba[(std::size_t(y) * std::size_t(w) + std::size_t(c)) * 4];
            o[0] = std::uint8_t(p >> 16), o[1] = std::uint8_t(p >> 8), o[2] = std::uint8_t(p), o[3] = 255;
        }
    XDestroyImage(x);
    return img;
}

// What a scene does before and in each of its frames, and what its kept picture must show.
struct Scene {
    const char* name;
    int frames;
    std::function<void(Runtime&, int)> before;  // events, texture writes, window sizes
    std::function<void(Context&, int)> draw;
    // The last frame, drawn twice more unchanged (ImGui applies a scroll in the next frame), draws
    // nothing again the second time.
    bool settles = true;
};

// The textures of the texture scenes: one whose writes are announced, one whose are not, and
// one written in part with the written texels announced.
struct WrittenTextures {
    static constexpr int kPartWidth = 48, kPartHeight = 40;
    std::optional<platform::Texture> announced, unannounced, part;
    TextureRegistry::Id announced_id = 0, unannounced_id = 0, part_id = 0;

    void make(TextureRegistry& registry) {
        auto a = platform::Texture::create(platform::TextureFormat::Rgba8, 2, 2);
        auto u = platform::Texture::create(platform::TextureFormat::Rgba8, 2, 2);
        ASSERT_TRUE(a.has_value() && u.has_value());
        announced.emplace(std::move(*a));
        unannounced.emplace(std::move(*u));
        announced_id = registry.register_native(announced->name(), TextureFilter::Nearest, true, Updates::Announced);
        unannounced_id = registry.register_native(unannounced->name(), TextureFilter::Linear);
        auto p = platform::Texture::create(platform::TextureFormat::Rgba8, kPartWidth, kPartHeight);
        ASSERT_TRUE(p.has_value());
        part.emplace(std::move(*p));
        part_id = registry.register_native(part->name(), TextureFilter::Linear, true, Updates::Announced);
    }
    // Writes the texels `r` of the texture written in part with a pattern of `seed`, and
    // announces them (all of them when `announce` is false).
    void write_part(TextureRegistry& registry, const Texels& r, int seed, bool announce = true) {
        std::vector<std::uint8_t> texels;
        for (int y = r.y0; y < r.y1; ++y)
            for (int x = r.x0; x < r.x1; ++x)
                texels.insert(texels.end(), {std::uint8_t(seed * 70 + x * 5), std::uint8_t(255 - seed * 30 - y * 6),
                                             std::uint8_t((x * y + seed * 50) & 255), 255});
        glTextureSubImage2D(part->name(), 0, r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0, GL_RGBA, GL_UNSIGNED_BYTE,
                            texels.data());
        if (announce) registry.content_changed(part_id, r);
        else registry.content_changed(part_id);
    }
    void write(TextureRegistry& registry, int frame) {
        const auto v = std::uint8_t(frame * 40);
        const std::vector<std::uint8_t> texels{v, 255, 0, 255, 0, v, 255, 255, 255, 0, v, 255, 90, 90, 90, 255};
        ASSERT_TRUE(announced->write(0, texels).has_value());
        registry.content_changed(announced_id);
        ASSERT_TRUE(unannounced->write(0, texels).has_value());
    }
    void forget(TextureRegistry& registry) {
        registry.free(announced_id);
        registry.free(unannounced_id);
        registry.free(part_id);
        announced.reset();
        unannounced.reset();
        part.reset();
    }
};

void resize_to(Runtime& rt, int width, int height) {
    glfwSetWindowSize(rt.window(), width, height);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
        rt.poll();
        int w = 0, h = 0;
        glfwGetFramebufferSize(rt.window(), &w, &h);
        if ((w == width && h == height) || std::chrono::steady_clock::now() > until) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

Frames run(const Scene& scene, bool full_redraw, WrittenTextures& textures, platform::WindowApi api) {
    Frames out;
    if (full_redraw) ::setenv("ORVO_UI_FULL_REDRAW", "1", 1);
    else ::unsetenv("ORVO_UI_FULL_REDRAW");
    auto server = test_support::X11Server::start({});
    EXPECT_TRUE(server.has_value()) << (server ? "" : server.error());
    if (!server) return out;
    test_support::FixedClock clock;
    WindowOptions o;
    o.app_name = "OrvoRedraw";
    o.inner_size = {400, 300};
    o.persistence = false;
    o.context_api = api;
    SceneApp* app = nullptr;
    auto created = Runtime::create(o, [&](CreationContext&) -> std::expected<std::unique_ptr<App>, std::string> {
        auto a = std::make_unique<SceneApp>();
        app = a.get();
        return a;
    }, clock.clock());
    ::unsetenv("ORVO_UI_FULL_REDRAW");
    EXPECT_TRUE(created.has_value()) << (created ? "" : created.error());
    if (!created) return out;
    Runtime& rt = **created;
    rt.set_read_back(true);
    textures.make(rt.context().textures());
    int frame = 0;
    app->draw = [&](Context& ctx) { scene.draw(ctx, frame); };
    const auto one = [&](int i) {
        frame = i;
        clock.set(10.0 + 0.3 * i);
        rt.poll();
        EXPECT_TRUE(rt.frame());
        out.frames.push_back(rt.last_frame());
        out.shown.push_back(window_pixels(rt.window()));
        if (const Image* child = rt.child_frame(kChild)) {
            out.child_frames.push_back(*child);
            out.child_shown.push_back(window_pixels(rt.child_window(kChild)));
        }
        out.redrawn.push_back(rt.redrawn_pixels());
    };
    for (int i = 0; i < scene.frames; ++i) {
        if (scene.before) scene.before(rt, i);
        one(i);
    }
    one(scene.frames - 1);
    one(scene.frames - 1);
    textures.forget(rt.context().textures());
    return out;
}

// Pixels that differ, and where the first one is; -1 for images of different sizes.
struct Difference {
    long pixels = 0;
    std::uint32_t x = 0, y = 0;
};
std::ostream& operator<<(std::ostream& out, const Difference& d) {
    return out << d.pixels << " pixels, the first at " << d.x << "," << d.y;
}

Difference differing(const Image& a, const Image& b) {
    if (a.width != b.width || a.height != b.height) return {-1};
    Difference d;
    for (std::uint32_t y = 0; y < a.height; ++y)
        for (std::uint32_t x = 0; x < a.width; ++x)
            if (a.at(x, y) != b.at(x, y) && d.pixels++ == 0) d.x = x, d.y = y;
    return d;
}

// Long shapes whose left ends move right a pixel a frame, drawn in pieces (`bands`) or in one piece
// each, and below them two rows of blocks in the same draw command that lose their first block in
// the odd frames: the rows lose triangles at two places of the command.
void moving_ends(int i, bool bands) {
    ImDrawList* list = ImGui::GetBackgroundDrawList();
    const float x = 21.3f + float(i);
    const auto fill = [&](const Rect& r, Color32 c, float rounding) {
        if (bands) fill_band(list, r, c, rounding);
        else list->AddRectFilled({r.min.x, r.min.y}, {r.max.x, r.max.y}, c.packed(), rounding);
    };
    const auto stroke = [&](const Rect& r, float inset, float rounding, const Stroke& s) {
        if (bands) stroke_band(list, r, inset, rounding, ImDrawFlags_RoundCornersAll, s);
        else stroke_rect(list, r, inset, rounding, ImDrawFlags_RoundCornersAll, s);
    };
    fill({{x, 20}, {377.6f, 54}}, {242, 220, 212, 255}, 4);
    stroke({{x, 20}, {377.6f, 54}}, 0.5f, 4, {1, {40, 90, 200, 255}});
    stroke({{x, 20}, {377.6f, 54}}, 1, 3, {2, {32, 53, 166, 255}});
    fill({{x, 62.5f}, {350, 68.5f}}, {95, 95, 106, 166}, 2);
    fill({{x, 74}, {366, 86}}, {96, 95, 106, 255}, 0);
    for (const float y : {200.0f, 240.0f})
        for (int b = i % 2; b < 12; ++b)
            list->AddRectFilled({30.0f + 28.0f * float(b), y}, {50.0f + 28.0f * float(b), y + 20}, IM_COL32(90, 200, 120, 255));
}

std::vector<Scene> scenes(WrittenTextures& textures) {
    return {
        {"a button's hover colour", 8,
         [](Runtime& rt, int i) {
             if (i == 3) rt.inject(PointerMoved{{60, 40}});
             if (i == 6) rt.inject(PointerMoved{{300, 200}});
         },
         [](Context&, int) {
             ImGui::SetNextWindowPos({20, 20});
             ImGui::SetNextWindowSize({200, 80});
             ImGui::Begin("buttons", nullptr, ImGuiWindowFlags_NoDecoration);
             ImGui::Button("Hover me");
             ImGui::End();
         }},
        {"a text field's caret blinking", 8, nullptr,
         [](Context&, int i) {
             ImGui::SetNextWindowPos({20, 120});
             ImGui::SetNextWindowSize({260, 60});
             ImGui::Begin("field", nullptr, ImGuiWindowFlags_NoDecoration);
             static char text[32] = "caret";
             if (i == 0) ImGui::SetKeyboardFocusHere();
             ImGui::InputText("##text", text, sizeof text);
             ImGui::End();
         }},
        {"a moving line and a translucent circle", 8, nullptr,
         [](Context&, int i) {
             ImDrawList* list = ImGui::GetForegroundDrawList();
             list->AddLine({30.0f + 9.3f * float(i), 40}, {200.0f - 5.1f * float(i), 180}, IM_COL32(250, 200, 60, 255), 2.5f);
             list->AddCircleFilled({300, 150.0f + 3.7f * float(i)}, 22, IM_COL32(80, 160, 255, 120));
         }},
        {"a scrolled list", 8, nullptr,
         [](Context&, int i) {
             ImGui::SetNextWindowPos({30, 30});
             ImGui::SetNextWindowSize({220, 200});
             ImGui::Begin("list", nullptr, ImGuiWindowFlags_NoDecoration);
             ImGui::BeginChild("rows", {0, 0}, true);
             for (int r = 0; r < 200; ++r) ImGui::Selectable(("row " + std::to_string(r)).c_str(), r == 7);
             ImGui::SetScrollY(17.5f * float(i));
             ImGui::EndChild();
             ImGui::End();
         }},
        {"textures written in place under the same identifiers", 7,
         [&textures](Runtime& rt, int i) {
             if (i != 4) textures.write(rt.context().textures(), i);
         },
         [&textures](Context&, int) {
             ImDrawList* list = ImGui::GetBackgroundDrawList();
             list->AddImage(TextureRegistry::as_imgui(textures.announced_id), {40, 40}, {140, 120});
             list->AddImage(TextureRegistry::as_imgui(textures.unannounced_id), {200, 60}, {330, 200});
             list->AddRectFilled({120, 100}, {230, 130}, IM_COL32(255, 255, 255, 90));
         },
         false},
        {"a texture written in part, drawn scaled and in two places", 7,
         [&textures](Runtime& rt, int i) {
             TextureRegistry& registry = rt.context().textures();
             constexpr int w = WrittenTextures::kPartWidth, h = WrittenTextures::kPartHeight;
             switch (i) {
             case 0: textures.write_part(registry, {0, 0, w, h}, 0, false); break;
             case 1: textures.write_part(registry, {10, 8, 18, 14}, 1); break;
             case 2:  // several writes between two frames, at opposite corners
                 textures.write_part(registry, {0, 0, 4, 4}, 2);
                 textures.write_part(registry, {w - 4, h - 4, w, h}, 3);
                 textures.write_part(registry, {20, 0, 26, 3}, 4);
                 break;
             case 4: textures.write_part(registry, {w - 8, 10, w, 20}, 5); break;  // at the right edge
             case 5:  // a single texel, which linear filtering spreads to its neighbours' pixels
                 textures.write_part(registry, {21, 19, 22, 20}, 6);
                 textures.write_part(registry, {0, h - 1, w, h}, 7);  // the bottom row
                 break;
             default: break;
             }
         },
         [&textures](Context&, int) {
             ImDrawList* list = ImGui::GetBackgroundDrawList();
             void* const id = TextureRegistry::as_imgui(textures.part_id);
             // Four times larger, then three times larger and turned round.
             list->AddImage(id, {20, 20}, {212, 180});
             list->AddImage(id, {240, 166}, {384, 286}, {1, 1}, {0, 0});
         }},
        {"a translucent item over a changing one", 8, nullptr,
         [](Context&, int i) {
             ImDrawList* list = ImGui::GetBackgroundDrawList();
             list->AddRectFilled({50, 50}, {250, 150}, IM_COL32(30 * i, 200 - 20 * i, 90, 255), 6);
             list->AddRectFilled({150, 100}, {330, 220}, IM_COL32(255, 255, 255, 100), 12);
             list->AddText({160, 110}, IM_COL32(0, 0, 0, 160), "over it");
         }},
        {"bands whose ends move, and rows that lose a block at two places", 6, nullptr,
         [](Context&, int i) { moving_ends(i, true); }},
        {"a growing label before a moving mark, and a window that opens and closes", 8, nullptr,
         [](Context&, int i) {
             // The label's glyphs come first in the window's command, the mark's after them: the
             // mark's triangles move both in the list and on the screen.
             ImGui::SetNextWindowPos({20, 20});
             ImGui::SetNextWindowSize({300, 90});
             ImGui::Begin("growing", nullptr, ImGuiWindowFlags_NoDecoration);
             ImGui::TextUnformatted(std::string(std::size_t(1 + (i * 3) % 11), 'W').c_str());
             ImGui::Text("kept");
             const ImVec2 at = ImGui::GetWindowPos();
             ImGui::GetWindowDrawList()->AddRectFilled({at.x + 200.0f - 11.0f * float(i % 4), at.y + 50},
                                                       {at.x + 230.0f - 11.0f * float(i % 4), at.y + 70},
                                                       IM_COL32(240, 120, 40, 255));
             ImGui::End();
             if (i >= 3 && i <= 5) {
                 ImGui::SetNextWindowPos({120, 150});
                 ImGui::SetNextWindowSize({150, 60});
                 ImGui::Begin("opened", nullptr, ImGuiWindowFlags_NoDecoration);
                 ImGui::Text("open %d", i);
                 ImGui::End();
             }
         }},
        {"a resized window", 7,
         [](Runtime& rt, int i) {
             if (i == 3) resize_to(rt, 470, 330);
             if (i == 5) resize_to(rt, 350, 260);
         },
         [](Context& ctx, int i) {
             // The circle stands still in the frames before each resize, which change nothing and
             // are not put on the window: the back buffer keeps the size of an earlier swap.
             const Vec2 size = ctx.viewport().inner_size;
             const float x = 40.0f + 6.0f * float(i >= 1) + 6.0f * float(i >= 6);
             ImGui::GetForegroundDrawList()->AddCircleFilled({x, 40}, 12, IM_COL32(250, 250, 90, 200));
             ImGui::GetForegroundDrawList()->AddRectFilled({size.x - 90, size.y - 60}, {size.x - 10, size.y - 10},
                                                           IM_COL32(220, 60, 90, 255));
         }},
        {"a zoom that scales the fonts", 6,
         nullptr,
         [](Context& ctx, int i) {
             if (i == 3) ctx.set_zoom_factor(1.25f);
             ImGui::SetNextWindowPos({20, 20});
             ImGui::SetNextWindowSize({200, 80});
             ImGui::Begin("zoomed", nullptr, ImGuiWindowFlags_NoDecoration);
             ImGui::Text("frame %d", i % 2);
             ImGui::End();
         }},
        {"a child window beside a still main window", 8, nullptr,
         [](Context& ctx, int i) {
             ViewportOptions o;
             o.title = "OrvoRedraw Child";
             o.inner_size = {200, 120};
             o.position = {500, 300};
             o.decorations = false;
             o.clear_color = {0.2f, 0.0f, 0.1f, 1.0f};
             ctx.show_viewport_immediate(kChild, o, [i](Context&) {
                 ImDrawList* list = ImGui::GetWindowDrawList();
                 list->AddRectFilled({10.0f + 12.0f * float(i), 20}, {60.0f + 12.0f * float(i), 70}, IM_COL32(90, 230, 120, 255));
                 list->AddText({10, 90}, IM_COL32_WHITE, "child");
             });
         }},
    };
}

TEST(GuiRedraw, EveryFrameOfTheKeptPictureEqualsTheFrameDrawnWhole) {
    WrittenTextures textures;
    for (const auto api : {platform::WindowApi::Glx, platform::WindowApi::Egl})
    for (const Scene& scene : scenes(textures)) {
        SCOPED_TRACE(std::string(scene.name) + (api == platform::WindowApi::Glx ? ", GLX" : ", EGL"));
        const Frames kept = run(scene, false, textures, api);
        const Frames whole = run(scene, true, textures, api);
        ASSERT_EQ(kept.frames.size(), std::size_t(scene.frames + 2));
        ASSERT_EQ(whole.frames.size(), kept.frames.size());
        ASSERT_EQ(kept.child_frames.size(), whole.child_frames.size());
        bool partial = false;
        for (std::size_t i = 0; i < kept.frames.size(); ++i) {
            EXPECT_EQ(differing(kept.frames[i], whole.frames[i]).pixels, 0)
                << "frame " << i << ": " << differing(kept.frames[i], whole.frames[i]);
            // What was drawn again reached the window, all of it and the right way up, whether
            // the frame was put on it whole or in part.
            EXPECT_EQ(differing(kept.shown[i], whole.frames[i]).pixels, 0)
                << "the window after frame " << i << ": " << differing(kept.shown[i], whole.frames[i]);
            const long area = long(kept.frames[i].width) * long(kept.frames[i].height);
            EXPECT_EQ(whole.redrawn[i], area) << "frame " << i;
            partial = partial || (kept.redrawn[i] > 0 && kept.redrawn[i] < area);
        }
        for (std::size_t i = 0; i < kept.child_frames.size(); ++i) {
            EXPECT_EQ(differing(kept.child_frames[i], whole.child_frames[i]).pixels, 0)
                << "child frame " << i << ": " << differing(kept.child_frames[i], whole.child_frames[i]);
            EXPECT_EQ(differing(kept.child_shown[i], whole.child_frames[i]).pixels, 0)
                << "the child window after frame " << i << ": " << differing(kept.child_shown[i], whole.child_frames[i]);
        }
        // The first frame is drawn whole; the scenes change parts of the later ones.
        EXPECT_EQ(kept.redrawn.front(), long(kept.frames.front().width) * kept.frames.front().height);
        EXPECT_TRUE(partial || !kept.child_frames.empty());
        if (scene.settles) EXPECT_EQ(kept.redrawn.back(), 0);
        else EXPECT_GT(kept.redrawn.back(), 0);
    }
}

// A frame of the scene of moving ends draws again the tiles near the left ends and near the
// rows' first blocks, at most two tile columns of each tile row they cross, where the same shapes
// in one piece each have every tile the bands cross drawn again, but for their end columns.
TEST(GuiRedraw, ALongShapeWhoseEndMovesIsDrawnAgainNearThatEndAlone) {
    WrittenTextures textures;
    // The bands are cut at the window's damage tiles.
    constexpr long kSide = kBandColumn, kTileArea = kSide * kSide;
    const auto rows = [](long y0, long y1) { return (y1 - 1) / kSide - y0 / kSide + 1; };
    const long band_rows = rows(20, 86), block_rows = rows(200, 220) + rows(240, 260);
    for (const bool bands : {true, false}) {
        SCOPED_TRACE(bands ? "in pieces" : "in one piece");
        const Scene scene{"moving ends", 6, nullptr, [bands](Context&, int i) { moving_ends(i, bands); }};
        const Frames kept = run(scene, false, textures, platform::WindowApi::Glx);
        ASSERT_EQ(kept.redrawn.size(), std::size_t(scene.frames + 2));
        for (int i = 1; i < scene.frames; ++i) {
            if (bands) {
                EXPECT_LE(kept.redrawn[std::size_t(i)], 2 * (band_rows + block_rows) * kTileArea) << "frame " << i;
                EXPECT_GT(kept.redrawn[std::size_t(i)], 0) << "frame " << i;
            } else {
                EXPECT_GE(kept.redrawn[std::size_t(i)], band_rows * (377 / kSide - 21 / kSide - 1) * kTileArea)
                    << "frame " << i;
            }
        }
    }
}

// Each band against ImGui's one-piece shape at the same place: the same pixels, whatever the
// shape's corners, colour, stroke and fractional edges, and inside a clip rectangle that hides
// its ends.
TEST(GuiBands, ABandShowsWhatTheShapeInOnePieceShows) {
    struct Case {
        const char* name;
        std::function<void(ImDrawList*, bool)> draw;
    };
    const Case cases[] = {
        {"a rounded fill", [](ImDrawList* l, bool b) {
             const Rect r{{21.3f, 30}, {377.6f, 64}};
             const Color32 c{242, 220, 212, 255};
             if (b) fill_band(l, r, c, 4);
             else l->AddRectFilled({r.min.x, r.min.y}, {r.max.x, r.max.y}, c.packed(), 4);
         }},
        {"a translucent fill on fractional rows, its left corners alone rounded", [](ImDrawList* l, bool b) {
             const Rect r{{30.7f, 100.5f}, {391.2f, 106.5f}};
             const ImDrawFlags left = ImDrawFlags_RoundCornersLeft;
             const Color32 c{95, 95, 106, 166};
             if (b) fill_band(l, r, c, 2, left);
             else l->AddRectFilled({r.min.x, r.min.y}, {r.max.x, r.max.y}, c.packed(), 2, left);
         }},
        {"a plain fill", [](ImDrawList* l, bool b) {
             const Rect r{{12.25f, 140.4f}, {333.3f, 152.6f}};
             const Color32 c{96, 95, 106, 255};
             if (b) fill_band(l, r, c);
             else l->AddRectFilled({r.min.x, r.min.y}, {r.max.x, r.max.y}, c.packed());
         }},
        {"a one-pixel outline", [](ImDrawList* l, bool b) {
             const Rect r{{21.3f, 170}, {377.6f, 204}};
             if (b) stroke_band(l, r, 0.5f, 4, ImDrawFlags_RoundCornersAll, {1, {40, 90, 200, 255}});
             else stroke_rect(l, r, 0.5f, 4, ImDrawFlags_RoundCornersAll, {1, {40, 90, 200, 255}});
         }},
        {"a translucent two-pixel outline", [](ImDrawList* l, bool b) {
             const Rect r{{40.6f, 220.3f}, {300.1f, 254.3f}};
             if (b) stroke_band(l, r, 1, 3, ImDrawFlags_RoundCornersAll, {2, {32, 53, 166, 140}});
             else stroke_rect(l, r, 1, 3, ImDrawFlags_RoundCornersAll, {2, {32, 53, 166, 140}});
         }},
        {"a translucent fill after the list's vertices come near the 16-bit indices' end", [](ImDrawList* l, bool b) {
             // Out of sight, 65,464 vertices: with what the list held, the band's middle takes it past 65,535.
             for (int i = 0; i < 16366; ++i) l->AddRectFilled({-20, -20}, {-10, -10}, IM_COL32(255, 0, 0, 255));
             const Rect r{{30.7f, 100.5f}, {391.2f, 106.5f}};
             const Color32 c{95, 95, 106, 166};
             if (b) fill_band(l, r, c, 2);
             else l->AddRectFilled({r.min.x, r.min.y}, {r.max.x, r.max.y}, c.packed(), 2);
         }},
        {"a fill and an outline whose ends the clip rectangle hides", [](ImDrawList* l, bool b) {
             l->PushClipRect({100, 0}, {290, 300});
             const Rect r{{-40, 262}, {520, 290}};
             if (b) {
                 fill_band(l, r, {242, 220, 212, 255}, 4);
                 stroke_band(l, r, 1, 3, ImDrawFlags_RoundCornersAll, {2, {32, 53, 166, 255}});
             } else {
                 l->AddRectFilled({r.min.x, r.min.y}, {r.max.x, r.max.y}, Color32{242, 220, 212, 255}.packed(), 4);
                 stroke_rect(l, r, 1, 3, ImDrawFlags_RoundCornersAll, {2, {32, 53, 166, 255}});
             }
             l->PopClipRect();
         }},
    };
    WrittenTextures textures;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Frame 0 draws the shape in one piece, the others in pieces.
        const Scene scene{c.name, 2, nullptr, [&c](Context&, int i) { c.draw(ImGui::GetForegroundDrawList(), i > 0); }};
        const Frames whole = run(scene, true, textures, platform::WindowApi::Glx);
        ASSERT_EQ(whole.frames.size(), std::size_t(4));
        EXPECT_EQ(differing(whole.frames[0], whole.frames[1]).pixels, 0) << differing(whole.frames[0], whole.frames[1]);
    }
}

}  // namespace
}  // namespace orvo::ui::tk
