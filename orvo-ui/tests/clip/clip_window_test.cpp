// The preview texture in a window on Xvfb: registered once, drawn 1:1 by the
// interface, read back from the framebuffer and compared with the
// compositor's own read-back; after an aspect change the same identifier
// shows the rebuilt compositor's output.

#include "clip_fixture.hpp"

#include "orvo_test_support/gui_fixture.hpp"

#include <imgui.h>

#include <set>

namespace orvo::ui::clip::testing {
namespace {

class PreviewApp final : public tk::App {
public:
    std::optional<Clip> clip;
    std::string error;

    void ui(tk::Context&) override {
        if (!clip) return;
        if (auto r = clip->draw(); !r) error = r.error().text();
        const auto id = clip->texture();
        if (!id) return;
        const float w = float(clip->canvas.first), h = float(clip->canvas.second);
        ImGui::GetBackgroundDrawList()->AddImage(tk::TextureRegistry::as_imgui(*id), {kLeft, kTop},
                                                 {kLeft + w, kTop + h});
    }
    std::array<float, 4> clear_color(const tk::Context&) const override { return {0, 0, 0, 1}; }

    static constexpr float kLeft = 20, kTop = 10;
};

// Probes over the canvas; each framebuffer pixel against the compositor's byte.
void expect_shown(const tk::Image& frame, const Clip& clip, const std::vector<std::uint8_t>& rgba,
                  const std::string& what) {
    const auto [w, h] = clip.canvas;
    int checked = 0, wrong = 0;
    std::string first_wrong;
    std::set<std::array<std::uint8_t, 3>> colours;
    for (std::uint32_t y = 1; y < h; y += h / 7) {
        for (std::uint32_t x = 1; x < w; x += w / 9) {
            const auto shown = frame.at(x + std::uint32_t(PreviewApp::kLeft), y + std::uint32_t(PreviewApp::kTop));
            const std::size_t i = (std::size_t(y) * w + x) * 4;
            bool near = true;
            for (int c = 0; c < 3; ++c) near = near && std::abs(int(shown[c]) - int(rgba[i + c])) <= 2;
            if (!near && wrong++ == 0) {
                first_wrong = fmt::format("{},{}: shown {} {} {}, composed {} {} {}", x, y, shown[0], shown[1],
                                          shown[2], rgba[i], rgba[i + 1], rgba[i + 2]);
            }
            colours.insert({rgba[i], rgba[i + 1], rgba[i + 2]});
            ++checked;
        }
    }
    EXPECT_GT(checked, 40) << what;
    EXPECT_EQ(wrong, 0) << what << ": first at " << first_wrong;
    EXPECT_GT(colours.size(), 5u) << what << ": the probes see hardly any picture";
}

TEST(ClipWindow, PreviewTextureShowsTheCompositorOutputAndSurvivesARebuild) {
    auto server = test_support::X11Server::start({});
    ASSERT_TRUE(server.has_value()) << server.error();
    Bundle b;
    b.movie("screen.mp4", "160x120", 20, 10);
    b.manifest(core::testing::plain_manifest(2));

    test_support::TempDir data;
    test_support::FixedClock clock;
    tk::WindowOptions o;
    o.app_name = "OrvoClipProbe";
    o.inner_size = {400, 300};
    o.storage = data.path();
    PreviewApp* app = nullptr;
    tk::TextureRegistry* registry = nullptr;
    auto rt = tk::Runtime::create(
        o,
        [&](tk::CreationContext& cc) -> std::expected<std::unique_ptr<tk::App>, std::string> {
            auto made = std::make_unique<PreviewApp>();
            app = made.get();
            registry = &cc.ctx.textures();
            auto loaded = core::timeline::Project::load_with_screen(b.dir.path().c_str());
            if (!loaded) return std::unexpected(loaded.error().to_string());
            auto screen = plenk::media::source::FileSource::adopt(loaded->screen.release());
            if (!screen) return std::unexpected(std::string("screen"));
            auto clip = Clip::open("bundle", std::move(loaded->project),
                                   std::make_unique<plenk::media::source::FileSource>(std::move(*screen)),
                                   RenderHost{cc.gpu, &cc.ctx.textures()});
            if (!clip) return std::unexpected(clip.error().text());
            made->clip.emplace(std::move(*clip));
            return made;
        },
        clock.clock());
    ASSERT_TRUE(rt.has_value()) << rt.error();
    test_support::ContactSheet sheet("orvo-ui-clip");
    Clip& clip = *app->clip;
    const auto id = clip.texture();
    ASSERT_TRUE(id.has_value());
    EXPECT_EQ(registry->size(), 1u);

    (*rt)->set_read_back(true);
    clip.seek(at(3, 10));
    (*rt)->poll();
    ASSERT_TRUE((*rt)->frame());
    ASSERT_TRUE(app->error.empty()) << app->error;
    auto rgba = clip.frame_rgba();
    ASSERT_TRUE(rgba.has_value());
    expect_shown((*rt)->last_frame(), clip, *rgba, "original aspect");
    sheet.add("preview 160x120 at 20,10", (*rt)->last_frame());

    // Another time showing the same frame leaves the texture unannounced; the next screen frame
    // announces it and is shown.
    const auto generation = [&] { return registry->content(*id)->generation; };
    const auto before = generation();
    const auto draws = clip.draws();
    clip.seek(at(3, 10) + Tick::from_units(1, 100));
    (*rt)->poll();
    ASSERT_TRUE((*rt)->frame());
    EXPECT_EQ(clip.draws(), draws + 1);
    EXPECT_EQ(generation(), before);
    clip.seek(at(5, 10));
    (*rt)->poll();
    ASSERT_TRUE((*rt)->frame());
    EXPECT_GT(generation(), before);
    rgba = clip.frame_rgba();
    ASSERT_TRUE(rgba.has_value());
    expect_shown((*rt)->last_frame(), clip, *rgba, "the next screen frame");
    clip.seek(at(3, 10));

    core::Style style = clip.project.manifest.style;
    style.aspect = core::AspectRatio::square;
    style.background_rgb = {200, 40, 160};
    ASSERT_TRUE(clip.style(style).has_value());
    clock.advance(0.1);
    (*rt)->poll();
    ASSERT_TRUE((*rt)->frame());
    ASSERT_TRUE(app->error.empty()) << app->error;
    EXPECT_EQ(clip.canvas, (std::pair<std::uint32_t, std::uint32_t>{160, 160}));
    EXPECT_EQ(clip.texture(), id);
    EXPECT_EQ(registry->size(), 1u);
    rgba = clip.frame_rgba();
    ASSERT_TRUE(rgba.has_value());
    expect_shown((*rt)->last_frame(), clip, *rgba, "square aspect");
    // The backdrop above the screen shows the new colour.
    EXPECT_TRUE(test_support::pixel_near((*rt)->last_frame().at(20 + 80, 10 + 2), 0xC828A0, 3));
    sheet.add("square preview 160x160 after the rebuild, same texture id", (*rt)->last_frame());

    app->clip.reset();
    EXPECT_EQ(registry->size(), 0u);  // ending the session frees the texture
}

}  // namespace
}  // namespace orvo::ui::clip::testing
