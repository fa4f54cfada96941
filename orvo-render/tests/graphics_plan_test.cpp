#include "orvo_render/graphics_plan.hpp"

#include "orvo_render/base64.hpp"
#include "test_media.hpp"

#include <gtest/gtest.h>

namespace orvo::render::graphics {
namespace {

using core::Graphic;
using core::GraphicKind;

Tick ms(std::int64_t v) { return Tick::from_units(v, 1000); }

Graphic shape(GraphicKind::Value kind, core::Point a, core::Point b, std::int64_t start_ms = 0, std::int64_t end_ms = 10'000) {
    Graphic g;
    g.kind = GraphicKind{std::move(kind)};
    g.range = {ms(start_ms), ms(end_ms)};
    g.a = a;
    g.b = b;
    g.color = {255, 128, 0};
    g.stroke = 0.005f;
    g.opacity = 204;
    return g;
}

TEST(GraphicsPlan, TextLayoutBoxes) {
    struct Case {
        double bw, bh;
        std::uint32_t w, h;
        TextLayoutBox box;
    };
    const Case cases[] = {
        {0.5, 0.1, 1920, 1080, {960, 108, 960, 108, 1.0f}},
        {0.5, 0.1, 3840, 2160, {960, 108, 1920, 216, 2.0f}},
        {0.5, 0.1, 1280, 720, {960, 108, 640, 72, 720.0f / 1080.0f}},
    };
    for (const Case& c : cases) {
        Graphic g = shape(core::TextBlock{"x", core::TextFont::inter, 40}, {0.0, 0.0}, {c.bw, c.bh});
        const TextLayoutBox box = text_layout_box(g, c.w, c.h);
        SCOPED_TRACE(std::to_string(c.w));
        EXPECT_EQ(box.layout_width, c.box.layout_width);
        EXPECT_EQ(box.layout_height, c.box.layout_height);
        EXPECT_EQ(box.raster_width, c.box.raster_width);
        EXPECT_EQ(box.raster_height, c.box.raster_height);
        EXPECT_FLOAT_EQ(box.scale, c.box.scale);
        EXPECT_LE(std::uint64_t{box.raster_width} * box.raster_height, 2'097'152u * 1.01);
        EXPECT_LE(box.raster_width, 2048u);
    }
    // The whole 8K output: scale limited by the 2 Mpx cap, about 1.0057 instead of 4.
    Graphic full = shape(core::TextBlock{"x", core::TextFont::inter, 40}, {0.0, 0.0}, {1.0, 1.0});
    const TextLayoutBox box = text_layout_box(full, 7680, 4320);
    EXPECT_EQ(box.layout_width, 1920u);
    EXPECT_EQ(box.layout_height, 1080u);
    EXPECT_NEAR(box.scale, 1.0057, 1e-4);
}

TEST(GraphicsPlan, CaptionCorners) {
    struct Case {
        const char* name;
        core::CaptionPosition position;
        std::uint32_t rw, rh, w, h;
        double x, y;
    };
    const Case cases[] = {
        {"template", {core::CaptionPosition::Template{}}, 600, 100, 1920, 1080, 660.0 / 1920, 721.0 / 1080},
        {"top", {core::CaptionPosition::Top{}}, 600, 100, 1920, 1080, (1 - 600.0 / 1920) / 2, 0.06},
        {"center", {core::CaptionPosition::Center{}}, 600, 100, 1920, 1080, (1 - 600.0 / 1920) / 2, (1 - 100.0 / 1080) / 2},
        {"bottom", {core::CaptionPosition::Bottom{}}, 600, 100, 1920, 1080, (1 - 600.0 / 1920) / 2, 0.94 - 100.0 / 1080},
        {"custom", core::CaptionPosition::custom({0.25, 0.5}), 600, 100, 1920, 1080, 0.25 - 300.0 / 1920, 0.5 - 50.0 / 1080},
        {"custom clamped", core::CaptionPosition::custom({0.0, 1.0}), 600, 100, 1920, 1080, 0.0, 1 - 100.0 / 1080},
        {"wider than the output", {core::CaptionPosition::Top{}}, 2000, 100, 1920, 1080, 0.0, 0.06},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto corner = caption_corner(c.position, c.rw, c.rh, c.w, c.h);
        EXPECT_NEAR(corner[0], c.x, 1e-12);
        EXPECT_NEAR(corner[1], c.y, 1e-12);
    }
}

TEST(GraphicsPlan, InstancesOfShapesAndMasks) {
    const GraphicKind::Value kinds[] = {GraphicKind::Line{}, GraphicKind::Arrow{}, GraphicKind::Rectangle{}, GraphicKind::Ellipse{},
                                        GraphicKind::RoundedSquare{}, GraphicKind::Circle{}, GraphicKind::Redact{},
                                        GraphicKind::Blur{40}, GraphicKind::Spotlight{}};
    std::vector<Graphic> list;
    for (const auto& k : kinds) list.push_back(shape(k, {0.25, 0.5}, {0.75, 0.75}));
    list.push_back(shape(GraphicKind::Rectangle{}, {0.1, 0.1}, {0.2, 0.2}, 0, 1000));   // ends at 1 s
    list.push_back(shape(GraphicKind::Rectangle{}, {0.1, 0.1}, {0.2, 0.2}, 1000, 2000));  // starts at 1 s
    list.back().filled = true;
    Graphic hidden = shape(GraphicKind::Circle{}, {0.1, 0.1}, {0.2, 0.2});
    hidden.visible = false;
    list.push_back(hidden);

    GraphicsPlan plan;
    auto rect = plan.prepare(list, -0.25f, std::nullopt, ms(1000), 800, 400);
    ASSERT_TRUE(rect);
    EXPECT_FALSE(*rect);
    EXPECT_EQ(plan.draw_list(), (std::vector<std::size_t>{0, 1, 2, 3, 4, 5, 10}));
    const float codes[] = {0, 1, 2, 3, 6, 7, 2};
    for (std::size_t i = 0; i < plan.instances().size(); ++i) {
        const Instance& inst = plan.instances()[i];
        EXPECT_EQ(inst.style[0], codes[i]) << i;
        EXPECT_FLOAT_EQ(inst.style[1], 0.005f * 400);
        EXPECT_EQ(inst.style[3], -0.25f);
        EXPECT_EQ(inst.canvas, (std::array<float, 2>{800, 400}));
    }
    EXPECT_EQ(plan.instances()[0].ends, (std::array<float, 4>{200, 200, 600, 300}));
    EXPECT_FLOAT_EQ(plan.instances()[0].ink[0], 1.0f);
    EXPECT_NEAR(plan.instances()[0].ink[1], 0.2158605f, 1e-6);  // sRGB 128
    EXPECT_FLOAT_EQ(plan.instances()[0].ink[3], 0.8f);
    EXPECT_EQ(plan.instances()[0].style[2], 0.0f);
    EXPECT_EQ(plan.instances()[6].style[2], 1.0f);
}

std::string gif_text(const std::vector<std::uint16_t>& delays_cs, std::uint16_t w, std::uint16_t h) {
    testing::GifSpec spec{w, h, {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}}, {}};
    for (std::size_t i = 0; i < delays_cs.size(); ++i)
        spec.frames.push_back({0, 0, w, h, std::vector<std::uint8_t>(std::size_t{w} * h, static_cast<std::uint8_t>(i % 3)),
                               delays_cs[i], -1, 0});
    return base64::encode(testing::make_gif(spec));
}

TEST(GraphicsPlan, GifFramesBoxesAndCache) {
    const core::SharedText data(gif_text({0, 5, 3}, 40, 20));
    // A square box for a 2:1 GIF: letterboxed, centred.
    std::vector<Graphic> list = {shape(GraphicKind::Gif{data}, {0.25, 0.25}, {0.75, 0.75}, 500)};
    GraphicsPlan plan;
    const std::pair<std::int64_t, std::size_t> cases[] = {{500, 0}, {509, 0}, {510, 1}, {600, 1}, {560, 2}, {589, 2}, {590, 0}};
    std::uint64_t last_revision = 0;
    std::optional<std::size_t> last_frame;
    for (auto [t, frame] : cases) {
        ASSERT_TRUE(plan.prepare(list, 0.0f, std::nullopt, ms(t), 400, 400));
        const auto& sprite = std::get<GifSprite>(plan.slots()[0]->value);
        EXPECT_EQ(sprite.frame, frame) << t;
        // A new revision (an upload) exactly when the frame changes.
        EXPECT_EQ(plan.slots()[0]->revision != last_revision, last_frame != frame) << t;
        last_revision = plan.slots()[0]->revision;
        last_frame = frame;
    }
    ASSERT_TRUE(plan.prepare(list, 0.0f, std::nullopt, ms(590), 400, 400));
    EXPECT_EQ(plan.slots()[0]->revision, last_revision);  // same frame: no upload
    EXPECT_EQ(plan.instances()[0].ends, (std::array<float, 4>{100, 150, 300, 250}));
    EXPECT_EQ(plan.instances()[0].style[0], 4.0f);
    EXPECT_EQ(plan.cached_animations(), 1u);

    // Before its start nothing is drawn, but the animation stays cached.
    ASSERT_TRUE(plan.prepare(list, 0.0f, std::nullopt, ms(100), 400, 400));
    EXPECT_TRUE(plan.instances().empty());
    EXPECT_EQ(plan.cached_animations(), 1u);
    // Removing the graphic releases the frames.
    ASSERT_TRUE(plan.prepare({}, 0.0f, std::nullopt, ms(100), 400, 400));
    EXPECT_EQ(plan.cached_animations(), 0u);

    std::vector<Graphic> bad = {shape(GraphicKind::Gif{core::SharedText(std::string("not base64!"))}, {0.1, 0.1}, {0.2, 0.2})};
    auto error = plan.prepare(bad, 0.0f, std::nullopt, ms(100), 400, 400);
    ASSERT_FALSE(error);
    EXPECT_EQ(error.error().code, Error::Code::invalid_gif_encoding);
    EXPECT_TRUE(plan.draw_list().empty());
}

TEST(GraphicsPlan, ImportKeepsTheFileBytes) {
    testing::GifSpec spec{6, 3, {{1, 2, 3}}, {}};
    spec.frames.push_back({0, 0, 6, 3, std::vector<std::uint8_t>(18, 0), 0, -1, 0});
    const auto bytes = testing::make_gif(spec);
    GraphicsPlan plan;
    auto imported = plan.import({}, bytes);
    ASSERT_TRUE(imported) << imported.error().message();
    EXPECT_EQ(imported->width, 6u);
    EXPECT_EQ(imported->height, 3u);
    EXPECT_EQ(base64::decode(*imported->data).value(), bytes);
    EXPECT_EQ(plan.cached_animations(), 1u);
    // The imported animation is found by identity on the next frame, not decoded again.
    std::vector<Graphic> list = {shape(GraphicKind::Gif{imported->data}, {0.1, 0.1}, {0.4, 0.4})};
    ASSERT_TRUE(plan.prepare(list, 0.0f, std::nullopt, ms(0), 100, 100));
    EXPECT_EQ(plan.cached_animations(), 1u);
    EXPECT_FALSE(plan.import({}, std::vector<std::uint8_t>{'G', 'I', 'F'}));
    EXPECT_EQ(plan.cached_animations(), 0u);  // unused ones were dropped first
}

TEST(GraphicsPlan, TextAndCaptionSprites) {
    std::vector<Graphic> list = {shape(core::TextBlock{"Hello", core::TextFont::inter, 48}, {0.1, 0.1}, {0.6, 0.2}, 0, 1000)};
    GraphicsPlan plan;
    core::Caption cap;
    cap.text = "one two";
    cap.range = {ms(0), ms(2000)};
    CaptionRequest request{captions::Page::at(cap, core::CaptionStyle::hype, {}, ms(100)), {core::CaptionPosition::Template{}}};
    auto rect = plan.prepare(list, 0.0f, request, ms(500), 1920, 1080);
    ASSERT_TRUE(rect);
    ASSERT_TRUE(*rect);
    ASSERT_EQ(plan.draw_list(), (std::vector<std::size_t>{0, 1}));
    const auto& text = std::get<TextSprite>(plan.slots()[0]->value);
    EXPECT_EQ(text.mask.size(), std::size_t{960} * 108);
    EXPECT_GT(*std::max_element(text.mask.begin(), text.mask.end()), 200);
    const auto& page = std::get<CaptionSprite>(plan.slots()[1]->value);
    const Instance& inst = plan.instances()[1];
    EXPECT_EQ(inst.style[0], 8.0f);
    EXPECT_EQ(inst.ends[3], 821.0f);  // round(0.76 x 1080)
    EXPECT_EQ(inst.ends[3] - inst.ends[1], static_cast<float>(page.raster.height));
    EXPECT_NEAR((*rect)->bottom, 821.0 / 1080, 1e-9);

    const auto text_revision = plan.slots()[0]->revision, page_revision = plan.slots()[1]->revision;
    ASSERT_TRUE(plan.prepare(list, 0.0f, request, ms(600), 1920, 1080));
    EXPECT_EQ(plan.slots()[0]->revision, text_revision);
    EXPECT_EQ(plan.slots()[1]->revision, page_revision);
    // Out of its range the text frees its slot.
    ASSERT_TRUE(plan.prepare(list, 0.0f, std::nullopt, ms(1500), 1920, 1080));
    EXPECT_FALSE(plan.slots()[0]);
    EXPECT_TRUE(plan.instances().empty());
}

}  // namespace
}  // namespace orvo::render::graphics
