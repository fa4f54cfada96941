#include "gpu_scene.hpp"

#include <algorithm>

namespace orvo::render::test {

using platform::TextureFormat;

#define SCENE_ASSERT(expr)                                                                      \
    do {                                                                                        \
        auto scene_result = (expr);                                                             \
        ASSERT_TRUE(scene_result.has_value()) << #expr << ": " << scene_result.error().message(); \
    } while (0)

void GpuScene::build(int screen_w, int screen_h, int canvas_w, int canvas_h) {
    sw = screen_w;
    sh = screen_h;
    cw = canvas_w;
    ch = canvas_h;
    auto made = platform::create_headless_context();
    ASSERT_TRUE(made.has_value()) << made.error().message();
    context = std::move(*made);
    auto s = CompositeShader::create();
    ASSERT_TRUE(s.has_value()) << s.error().message();
    shader.emplace(std::move(*s));
    auto smp = platform::Sampler::linear_clamp();
    ASSERT_TRUE(smp.has_value());
    sampler.emplace(std::move(*smp));
    auto u = platform::UniformBuffer::create(kFrameBytes);
    ASSERT_TRUE(u.has_value());
    uniforms.emplace(std::move(*u));
    auto levels = screen_mip_levels(static_cast<std::uint32_t>(sw), static_cast<std::uint32_t>(sh));
    auto scr = platform::Texture::create(TextureFormat::Rgba8Srgb, static_cast<std::uint32_t>(sw),
                                         static_cast<std::uint32_t>(sh), levels);
    ASSERT_TRUE(scr.has_value()) << scr.error().message();
    screen.emplace(std::move(*scr));
    auto out = platform::Texture::create(TextureFormat::Rgba8Srgb, static_cast<std::uint32_t>(cw),
                                         static_cast<std::uint32_t>(ch));
    ASSERT_TRUE(out.has_value());
    output.emplace(std::move(*out));
    auto plain = output->view(0, 1, TextureFormat::Rgba8);
    ASSERT_TRUE(plain.has_value());
    output_bytes.emplace(std::move(*plain));
    auto t = platform::RenderTarget::create(*output, 0);
    ASSERT_TRUE(t.has_value());
    target.emplace(std::move(*t));
    auto b = BlurPyramid::create(*shader, *screen, *sampler, *uniforms);
    ASSERT_TRUE(b.has_value()) << b.error().message();
    blur.emplace(std::move(*b));
    for (TextureFormat f : {TextureFormat::Rgba8Srgb, TextureFormat::Rgba8Srgb, TextureFormat::R8,
                            TextureFormat::Rgba8Srgb, TextureFormat::Rgba8}) {
        auto layer = platform::Texture::create(f, 1, 1);
        ASSERT_TRUE(layer.has_value());
        std::vector<std::uint8_t> zero(platform::bytes_per_texel(f), 0);
        SCENE_ASSERT(layer->write(0, zero));
        layers.push_back(std::move(*layer));
    }
}

void GpuScene::upload_screen(std::span<const std::uint8_t> rgba) { SCENE_ASSERT(screen->write(0, rgba)); }

void GpuScene::set_layer(std::size_t index, TextureFormat format, int w, int h, std::span<const std::uint8_t> bytes) {
    auto layer = platform::Texture::create(format, static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h));
    ASSERT_TRUE(layer.has_value()) << layer.error().message();
    SCENE_ASSERT(layer->write(0, bytes));
    layers.at(index) = std::move(*layer);
}

void GpuScene::composite(const Frame& frame, std::uint32_t blur_levels) {
    SCENE_ASSERT(write_frame(*uniforms, frame));
    SCENE_ASSERT(blur->prepare(blur_levels));
    CompositeInputs inputs{&*screen, &layers[0], &layers[1], &layers[2], &layers[3], &layers[4]};
    SCENE_ASSERT(shader->draw(*target, inputs, *sampler, *uniforms));
}

void GpuScene::composite_parts(const Frame& frame, std::optional<CanvasArea> within) {
    SCENE_ASSERT(write_frame(*uniforms, frame));
    SCENE_ASSERT(blur->prepare(0));
    CompositeInputs inputs{&*screen, &layers[0], &layers[1], &layers[2], &layers[3], &layers[4]};
    SCENE_ASSERT(shader->draw(*target, inputs, *sampler, *uniforms, frame, within));
}

std::vector<std::uint8_t> GpuScene::read_output() {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(cw) * ch * 4);
    auto read = output_bytes->read(0, bytes);
    EXPECT_TRUE(read.has_value()) << read.error().message();
    return bytes;
}

Frame plain_frame(int sw, int sh, int cw, int ch, double percent) {
    Frame f;
    double fit = std::min(static_cast<double>(ch) / sh, static_cast<double>(cw) / sw);
    double scale = std::min(static_cast<double>(cw) / sw, static_cast<double>(ch) / sh) * percent / 100;
    auto w = static_cast<float>(sw * scale / cw), h = static_cast<float>(sh * scale / ch);
    f.canvas = {static_cast<float>(cw), static_cast<float>(ch), static_cast<float>(6 * fit), static_cast<float>(fit)};
    f.camera = {0.5f, 0.5f, 1.0f, 0.0f};
    f.pointer = {0.5f, 0.5f, 0.0f, 0.0f};
    f.background = {0.012f, 0.025f, 0.13f, 1.0f};  // aurora
    f.gradient_glow = {0.08f, 0.68f, 0.44f, 0.0f};
    f.gradient_end = {0.2f, 0.08f, 0.46f, 0.0f};
    f.click = {0, 0, 0, -1};
    f.layout_params = {0, w, 0, 0};
    f.effects = {0, 1, 0, h};
    f.crop_span = {1, 1, 0, 0};
    f.blur_info = {static_cast<float>(sw), static_cast<float>(sh), 0, 0};
    return f;
}

std::vector<std::uint8_t> pattern_screen(int w, int h) {
    std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = &px[(static_cast<std::size_t>(y) * w + x) * 4];
            p[0] = static_cast<std::uint8_t>(x * 255 / std::max(w - 1, 1));
            p[1] = static_cast<std::uint8_t>(y * 255 / std::max(h - 1, 1));
            p[2] = ((x / 4 + y / 4) % 2) ? 230 : 20;
            p[3] = 255;
        }
    return px;
}

}  // namespace orvo::render::test
