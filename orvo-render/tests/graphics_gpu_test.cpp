#include "orvo_render/graphics.hpp"

#include "orvo_render/base64.hpp"
#include "gpu_scene.hpp"
#include "png_snapshot.hpp"
#include "test_media.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace orvo::render {
namespace {

using core::Graphic;
using core::GraphicKind;

constexpr int kW = 640, kH = 360;

Tick ms(std::int64_t v) { return Tick::from_units(v, 1000); }

// A graphic in grid cell (col, row) of 160 x 180 pixels, its box 30..130 x 40..140 inside.
Graphic in_cell(GraphicKind::Value kind, int col, int row, bool filled = false, core::Rgb colour = {255, 0, 0}) {
    Graphic g;
    g.kind = GraphicKind{std::move(kind)};
    g.range = {ms(0), ms(5000)};
    g.a = {(col * 160 + 30) / double(kW), (row * 180 + 40) / double(kH)};
    g.b = {(col * 160 + 130) / double(kW), (row * 180 + 140) / double(kH)};
    g.color = colour;
    g.stroke = 0.01f;
    g.filled = filled;
    return g;
}

struct GraphicsScene : ::testing::Test {
    void SetUp() override {
        scene.build(kW, kH, kW, kH);
        ASSERT_FALSE(HasFatalFailure());
        auto g = Graphics::create();
        ASSERT_TRUE(g) << g.error().message();
        graphics.emplace(std::move(*g));
    }
    // Solid mid-grey backdrop, no screen; then the graphics at t.
    std::vector<std::uint8_t> render(const std::vector<Graphic>& list, float fade = 0.0f,
                                     const std::optional<graphics::CaptionRequest>& caption = std::nullopt) {
        render::Frame frame = test::plain_frame(kW, kH, kW, kH, 100);
        frame.background = {0.2158605f, 0.2158605f, 0.2158605f, 0.0f};
        frame.pointer[3] = 1.0f;
        scene.composite(frame);
        auto prepared = graphics->prepare(list, fade, caption, ms(1000), kW, kH);
        EXPECT_TRUE(prepared) << prepared.error().message();
        auto drawn = graphics->draw(*scene.target, *scene.sampler);
        EXPECT_TRUE(drawn) << drawn.error().message();
        return scene.read_output();
    }
    static std::array<int, 4> px(const std::vector<std::uint8_t>& img, double x, double y) {
        const std::size_t i = (static_cast<std::size_t>(y) * kW + static_cast<std::size_t>(x)) * 4;
        return {img[i], img[i + 1], img[i + 2], img[i + 3]};
    }
    test::GpuScene scene;
    std::optional<Graphics> graphics;
};

bool near(std::array<int, 4> p, std::array<int, 3> c, int tolerance) {
    for (int k = 0; k < 3; ++k)
        if (std::abs(p[k] - c[k]) > tolerance) return false;
    return true;
}

TEST_F(GraphicsScene, EveryKindDraws) {
    testing::GifSpec spec{2, 1, {{255, 0, 0}, {0, 0, 255}}, {}};
    spec.frames.push_back({0, 0, 2, 1, {0, 1}, 0, -1, 0});
    const core::SharedText gif(base64::encode(testing::make_gif(spec)));
    std::vector<Graphic> list = {
        in_cell(GraphicKind::Line{}, 0, 0),
        in_cell(GraphicKind::Arrow{}, 1, 0),
        in_cell(GraphicKind::Rectangle{}, 2, 0),
        in_cell(GraphicKind::Ellipse{}, 3, 0, true),
        in_cell(GraphicKind::RoundedSquare{}, 0, 1),
        in_cell(GraphicKind::Circle{}, 1, 1, true),
        in_cell(core::TextBlock{"Ag", core::TextFont::source_serif4, 150}, 2, 1, false, {255, 255, 0}),
        in_cell(GraphicKind::Gif{gif}, 3, 1),
        in_cell(GraphicKind::Redact{}, 0, 0),  // acts on the screen, drawn here as nothing
    };
    // The arrow runs across its cell, tip on the right.
    list[1].a = {(160 + 20) / double(kW), 90 / double(kH)};
    list[1].b = {(160 + 140) / double(kW), 90 / double(kH)};
    const auto img = render(list);
    std::printf("snapshot %s\n", test::write_png_snapshot("graphics_every_kind", kW, kH, img).string().c_str());
    EXPECT_EQ(graphics->plan().draw_list().size(), 8u);

    const std::array<int, 3> red{255, 0, 0}, grey{128, 128, 128}, blue{0, 0, 255}, yellow{255, 255, 0};
    struct Probe {
        const char* what;
        double x, y;
        std::array<int, 3> colour;
    };
    const Probe probes[] = {
        {"line middle", 80, 90, red},           {"off the line", 80, 50, grey},
        {"arrow shaft", 240, 90, red},          {"arrow head", 292, 85.5, red},
        {"beside the arrow", 260, 80, grey},    {"rectangle edge", 400, 40, red},
        {"rectangle inside", 400, 90, grey},    {"ellipse centre", 560, 90, red},
        {"ellipse box corner", 493, 43, grey},  {"rounded square edge", 80, 220, red},
        {"rounded square centre", 80, 270, grey}, {"rounded square corner", 32, 222, grey},
        {"circle centre", 240, 270, red},       {"circle box corner", 192, 222, grey},
        {"gif left", 515, 270, red},            {"gif right", 600, 270, blue},
        {"gif letterbox", 540, 230, grey},      {"background", 5, 5, grey},
    };
    for (const Probe& p : probes) EXPECT_TRUE(near(px(img, p.x, p.y), p.colour, 24)) << p.what;
    // Text: yellow coverage inside its box, none outside.
    int inside = 0, outside = 0;
    for (int y = 180; y < 360; ++y)
        for (int x = 320; x < 480; ++x) {
            const bool in_box = x >= 350 && x < 450 && y >= 220 && y < 320;
            if (near(px(img, x, y), yellow, 30)) (in_box ? inside : outside)++;
        }
    EXPECT_GT(inside, 300);
    EXPECT_EQ(outside, 0);
}

TEST_F(GraphicsScene, FadeOpacityAndCaching) {
    Graphic circle = in_cell(GraphicKind::Circle{}, 0, 0, true);
    auto img = render({circle}, 0.5f);
    EXPECT_TRUE(near(px(img, 80, 90), {255, 188, 188}, 6));  // halfway to white, in linear light
    img = render({circle}, -1.0f);
    EXPECT_TRUE(near(px(img, 80, 90), {0, 0, 0}, 2));
    circle.opacity = 128;
    img = render({circle});
    EXPECT_TRUE(near(px(img, 80, 90), {205, 92, 92}, 4)) << px(img, 80, 90)[0] << " " << px(img, 80, 90)[1];  // half red over grey, in linear light

    const std::vector<Graphic> text = {in_cell(core::TextBlock{"Hi", core::TextFont::inter, 80}, 1, 0)};
    render(text);
    const auto uploads = graphics->uploads();
    render(text);
    EXPECT_EQ(graphics->uploads(), uploads);  // nothing changed: no upload
}

TEST_F(GraphicsScene, CaptionPageOverTheFrame) {
    core::Caption cap;
    cap.text = "Hello world this";
    cap.range = {ms(0), ms(3000)};
    cap.word_starts = {ms(0), ms(1000), ms(2000)};
    for (auto style : {core::CaptionStyle::hype, core::CaptionStyle::word_focus, core::CaptionStyle::neo_minimal}) {
        graphics::CaptionRequest request{captions::Page::at(cap, style, {}, ms(1500)), {core::CaptionPosition::Bottom{}}};
        const auto img = render({}, 0.0f, request);
        const auto rect = graphics->plan().instances().at(0).ends;
        const std::string name = style == core::CaptionStyle::hype ? "hype" : style == core::CaptionStyle::word_focus ? "word_focus" : "neo_minimal";
        std::printf("snapshot %s\n", test::write_png_snapshot("graphics_caption_" + name, kW, kH, img).string().c_str());
        SCOPED_TRACE(name);
        EXPECT_NEAR(rect[3], std::round(0.94 * kH), 1.0);
        // Outside the page the frame is untouched; inside, the style's colours show.
        EXPECT_TRUE(near(px(img, 5, rect[1] + 5), {128, 128, 128}, 2));
        int styled = 0;
        const std::array<int, 3> colour = style == core::CaptionStyle::hype ? std::array<int, 3>{255, 255, 0}
                                          : style == core::CaptionStyle::word_focus ? std::array<int, 3>{247, 111, 0}
                                                                                    : std::array<int, 3>{30, 30, 30};
        for (int y = static_cast<int>(rect[1]); y < static_cast<int>(rect[3]); ++y)
            for (int x = static_cast<int>(rect[0]); x < static_cast<int>(rect[2]); ++x)
                if (near(px(img, x, y), colour, 10)) ++styled;
        EXPECT_GT(styled, 30);
    }
}

}  // namespace
}  // namespace orvo::render
