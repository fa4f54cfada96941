// CPU work of the compositor's layers per changed frame: a caption page raster on a 1080p
// output, a full-height text box mask, the ink canvas redraw of a long pen stroke, and a
// picked 12-megapixel photo made into a stored background.

#include "orvo_render/caption_page.hpp"
#include "orvo_render/image.hpp"
#include "orvo_render/ink_canvas.hpp"
#include "orvo_render/text_renderer.hpp"

#include <benchmark/benchmark.h>
#include <png.h>

#include <cmath>
#include <cstring>

namespace {

using namespace orvo;

void caption_raster(benchmark::State& state) {
    auto renderer = render::TextRenderer::create().value();
    core::Caption caption;
    caption.text = "Every frame shows this";
    caption.range = {Tick::zero(), Tick::from_seconds(4)};
    const auto style = static_cast<core::CaptionStyle>(state.range(0));
    const auto page = render::captions::Page::at(caption, style, {}, Tick::from_seconds(1));
    for (auto _ : state) benchmark::DoNotOptimize(page.rasterize(renderer, 1920, 1080));
}
BENCHMARK(caption_raster)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

void text_mask(benchmark::State& state) {
    auto renderer = render::TextRenderer::create().value();
    const core::TextBlock block{"A paragraph of text that wraps over several lines of a large box, as a slide would "
                                "hold it, with a few more words to fill the lines.",
                                core::TextFont::source_serif4, 48};
    const render::TextLayoutBox box{960, 540, 1920, 1080, 2.0f};
    for (auto _ : state) benchmark::DoNotOptimize(renderer.mask(block, box));
}
BENCHMARK(text_mask)->Unit(benchmark::kMillisecond);

void ink_redraw(benchmark::State& state) {
    std::vector<core::InkPoint> points;
    for (int i = 0; i < 2000; ++i)
        points.push_back({Tick::from_units(i, 1000), static_cast<float>(0.5 + 0.4 * std::sin(i * 0.01)),
                          static_cast<float>(0.5 + 0.4 * std::cos(i * 0.013)), false});
    core::InkStroke stroke;
    stroke.points = std::move(points);
    stroke.released_at = Tick::from_seconds(10);
    stroke.end = Tick::from_seconds(11.5);
    const core::InkStrokes strokes(std::vector<core::InkStroke>{stroke});
    render::ink::InkCanvas canvas;
    std::int64_t ms = 0;
    for (auto _ : state) {
        // A new point shows every frame, so every prepare redraws.
        benchmark::DoNotOptimize(canvas.prepare(3840, 2160, strokes, Tick::from_units(1000 + ms % 1000, 1000)));
        ++ms;
    }
}
BENCHMARK(ink_redraw)->Unit(benchmark::kMillisecond);

void import_photo(benchmark::State& state) {
    const std::uint32_t w = 4000, h = 3000;
    std::vector<std::uint8_t> rgba(std::size_t{w} * h * 4);
    for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 13);
    png_image p;
    std::memset(&p, 0, sizeof p);
    p.version = PNG_IMAGE_VERSION;
    p.width = w;
    p.height = h;
    p.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    png_image_write_to_memory(&p, nullptr, &size, 0, rgba.data(), 0, nullptr);
    std::vector<std::uint8_t> png(size);
    png_image_write_to_memory(&p, png.data(), &size, 0, rgba.data(), 0, nullptr);
    png.resize(size);
    for (auto _ : state) benchmark::DoNotOptimize(render::layer::import_wallpaper(png));
}
BENCHMARK(import_photo)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
