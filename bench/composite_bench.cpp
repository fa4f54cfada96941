// The composite pass at 1080p on the headless context: write the frame record, rebuild the blur
// levels a mask needs, composite, read the RGBA frame back; with and without a blur mask, and
// with a fresh screen upload per frame (export decodes a new screen picture for most frames).

#include "orvo_render/blur.hpp"
#include "orvo_render/composite_shader.hpp"

#include <orvo_platform/gpu_context.hpp>

#include <benchmark/benchmark.h>

#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

namespace orvo::render {
namespace {

using platform::Texture;
using platform::TextureFormat;

constexpr std::uint32_t kW = 1920, kH = 1080;

template <typename T>
T take(std::expected<T, platform::GpuError> value, const char* what) {
    if (!value) {
        std::fprintf(stderr, "%s: %s\n", what, value.error().message().c_str());
        std::exit(1);
    }
    return std::move(*value);
}

void check(std::expected<void, platform::GpuError> done, const char* what) {
    if (!done) {
        std::fprintf(stderr, "%s: %s\n", what, done.error().message().c_str());
        std::exit(1);
    }
}

struct Bench {
    std::unique_ptr<platform::GpuContext> context = take(platform::create_headless_context(), "context");
    CompositeShader shader = take(CompositeShader::create(), "shader");
    platform::Sampler sampler = take(platform::Sampler::linear_clamp(), "sampler");
    platform::UniformBuffer uniforms = take(platform::UniformBuffer::create(kFrameBytes), "uniforms");
    Texture screen = take(Texture::create(TextureFormat::Rgba8Srgb, kW, kH, screen_mip_levels(kW, kH)), "screen");
    Texture screen_level0 = take(screen.view(0, 1, TextureFormat::Rgba8Srgb), "screen level 0");
    Texture output = take(Texture::create(TextureFormat::Rgba8Srgb, kW, kH), "output");
    Texture output_bytes = take(output.view(0, 1, TextureFormat::Rgba8), "output view");
    platform::RenderTarget target = take(platform::RenderTarget::create(output, 0), "target");
    BlurPyramid blur = take(BlurPyramid::create(shader, screen, sampler, uniforms), "blur");
    std::vector<Texture> layers;
    std::vector<std::uint8_t> screen_rgba = std::vector<std::uint8_t>(std::size_t{kW} * kH * 4);
    std::vector<std::uint8_t> frame_rgba = std::vector<std::uint8_t>(std::size_t{kW} * kH * 4);

    Bench() {
        for (TextureFormat f : {TextureFormat::Rgba8Srgb, TextureFormat::Rgba8Srgb, TextureFormat::R8,
                                TextureFormat::Rgba8Srgb, TextureFormat::Rgba8}) {
            std::uint32_t side = f == TextureFormat::Rgba8Srgb ? 256 : 64;
            layers.push_back(take(Texture::create(f, side, side), "layer"));
            std::vector<std::uint8_t> bytes(layers.back().level_bytes(0), 90);
            check(layers.back().write(0, bytes), "layer upload");
        }
        for (std::size_t i = 0; i < screen_rgba.size(); ++i)
            screen_rgba[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 24);
        check(screen.write(0, screen_rgba), "screen upload");
        // The driver compiles its shader variants on the first draws; keep that out of the timing.
        for (bool with_blur : {false, true})
            for (int i = 0; i < 3; ++i) run(frame(with_blur), true);
        for (int i = 0; i < 3; ++i) {
            run(frame(false), true, true, true);
            run(bare_frame(), true, true, true);
            for (bool rounded : {false, true}) run(export_frame(rounded), true, true, true);
        }
    }

    // Only the backdrop and the screen: no cursor, click, ripples or camera overlay.
    Frame bare_frame() const {
        Frame f = frame(false);
        f.camera[3] = 0;
        f.click[3] = -1;
        f.overlay[3] = 0;
        f.layout_params = {0, 0.85f, 0, 0};
        f.ripples[0][3] = 0;
        return f;
    }

    // The frame of the export benchmark's projects: a flat backdrop, 90 % screen, the arrow
    // cursor, no click; square corners on black (the zoom project, here zoomed in) or 16 px
    // corners on a colour (the plain one).
    Frame export_frame(bool rounded) const {
        Frame f = bare_frame();
        f.canvas = {kW, kH, rounded ? 16.0f : 0.0f, 1.44f};
        f.camera = {0.45f, 0.5f, rounded ? 1.0f : 1.6f, 1};
        f.background = rounded ? Vec4{0.033f, 0.058f, 0.09f, 0} : Vec4{0, 0, 0, 0};
        f.layout_params = {0, 0.9f, 0, 0};
        f.effects = {0, 1, 0, 0.9f};
        return f;
    }

    Frame frame(bool with_blur) const {
        Frame f;
        f.canvas = {kW, kH, 12, 1.2f};
        f.camera = {0.45f, 0.5f, 1.4f, 1};
        f.pointer = {0.5f, 0.52f, 0, 0};
        f.background = {0.012f, 0.025f, 0.13f, 1};
        f.gradient_glow = {0.08f, 0.68f, 0.44f, 0};
        f.gradient_end = {0.2f, 0.08f, 0.46f, 0};
        f.click = {0.48f, 0.5f, 0.3f, 1};
        f.overlay = {1700, 860, 300, 1};
        f.layout_params = {0, 0.85f, 1, 1};
        f.ripples[0] = {0.48f, 0.5f, 0.3f, 1};
        f.effects = {0, 1, 0, 0.85f};
        f.crop_span = {1, 1, 0, 0};
        f.blur_info = {kW, kH, 0, 0};
        if (with_blur) {
            f.effects[0] = 1;
            f.masks[0] = {{0.1f, 0.1f, 0.6f, 0.5f}, {blur_level(kW, kH, 100, screen.levels()), 0, 0, kMaskBlur}};
        }
        return f;
    }

    void run(const Frame& f, bool upload, bool read_back = true, bool parts = false) {
        if (upload) check(screen.write(0, screen_rgba), "screen upload");
        check(write_frame(uniforms, f), "uniforms");
        const std::uint32_t levels = blur_levels_needed(std::span(f.masks).first(mask_count(f)));
        check(blur.prepare(levels), "blur");
        // The export's inputs: the screen's level 0 alone unless the frame blurs.
        const Texture* screen_input = parts && levels == 0 ? &screen_level0 : &screen;
        CompositeInputs inputs{screen_input, &layers[0], &layers[1], &layers[2], &layers[3], &layers[4]};
        if (parts)
            check(shader.draw(target, inputs, sampler, uniforms, f), "composite parts");
        else
            check(shader.draw(target, inputs, sampler, uniforms), "composite");
        if (read_back)
            check(output_bytes.read(0, frame_rgba), "read-back");
        else
            context->finish();
    }
};

// CPU time of the whole process, the driver's rasteriser threads included: what a frame costs
// whatever else the machine is running.
double process_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

Bench& bench() {
    static Bench b;
    return b;
}

// range(0): blur mask (0 off, 1 on, 2 a bare frame without cursor, clicks or overlay, 3 and 4
// the frames of the export benchmark's zoom and plain projects);
// range(1): screen upload per frame (0 no, 1 yes); range(2): read-back (0: only wait for the GPU);
// range(3): 1 draws through the programs the export uses (only the parts the frame needs),
// 0 through the whole program.
void BM_Composite1080p(benchmark::State& state) {
    Bench& b = bench();
    const std::int64_t kind = state.range(0);
    Frame f = kind == 2 ? b.bare_frame() : kind >= 3 ? b.export_frame(kind == 4) : b.frame(kind != 0);
    bool upload = state.range(1) != 0;
    bool read_back = state.range(2) != 0;
    bool parts = state.range(3) != 0;
    double cpu_start = process_cpu_seconds();
    for (auto _ : state) {
        b.run(f, upload, read_back, parts);
        benchmark::DoNotOptimize(b.frame_rgba.data());
    }
    double cpu = process_cpu_seconds() - cpu_start;
    state.counters["cpu_ms_per_frame"] = 1000.0 * cpu / static_cast<double>(state.iterations());
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.SetLabel(b.context->adapter());
}
BENCHMARK(BM_Composite1080p)
    ->ArgNames({"blur", "upload", "readback", "parts"})
    ->Args({0, 0, 1, 0})
    ->Args({1, 0, 1, 0})
    ->Args({0, 1, 1, 0})
    ->Args({1, 1, 1, 0})
    ->Args({2, 0, 1, 0})
    ->Args({0, 0, 0, 0})
    ->Args({1, 0, 0, 0})
    ->Args({2, 0, 0, 0})
    ->Args({2, 0, 0, 1})
    ->Args({0, 0, 0, 1})
    ->Args({3, 0, 0, 1})
    ->Args({4, 0, 0, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace orvo::render
