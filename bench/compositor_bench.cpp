// One whole project frame through the compositor at 1080p on the headless context: screen
// upload, the frame state, ink, graphics and a classic caption, the composite and the RGBA
// read-back; with and without a blur mask.

#include "orvo_render/compositor.hpp"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace orvo::render {
namespace {

constexpr std::uint32_t kW = 1920, kH = 1080;

core::timeline::Project bench_project(bool blur) {
    core::Manifest m;
    m.duration = Tick::from_seconds(60);
    m.screen = "screen.mp4";
    m.telemetry = "telemetry.jsonl";
    m.style.backdrop = core::Backdrop::aurora;
    m.style.show_clicks = true;
    core::Graphic arrow;
    arrow.kind = core::GraphicKind{core::GraphicKind::Arrow{}};
    arrow.range = {Tick::from_seconds(0), Tick::from_seconds(60)};
    arrow.a = {0.2, 0.2};
    arrow.b = {0.5, 0.4};
    arrow.color = {250, 80, 40};
    arrow.stroke = 0.006f;
    m.graphics.push_back(arrow);
    if (blur) {
        core::Graphic mask = arrow;
        mask.kind = core::GraphicKind{core::GraphicKind::Blur{60}};
        mask.a = {0.55, 0.55};
        mask.b = {0.95, 0.9};
        m.graphics.push_back(mask);
    }
    core::Caption caption;
    caption.range = {Tick::from_seconds(0), Tick::from_seconds(60)};
    caption.text = "A caption on every frame";
    m.captions.push_back(caption);
    const std::string telemetry = R"({"kind":"move","at":0,"position":{"x":0.4,"y":0.5}})"
                                  "\n";
    auto project = core::timeline::Project::from_manifest(std::move(m), telemetry);
    if (!project) {
        std::fprintf(stderr, "project: %s\n", project.error().to_string().c_str());
        std::exit(1);
    }
    return std::move(*project);
}

void BM_CompositorFrame1080p(benchmark::State& state) {
    auto made = Compositor::scaled(kW, kH, kW, kH);
    if (!made) {
        state.SkipWithError(made.error().message().c_str());
        return;
    }
    const core::timeline::Project project = bench_project(state.range(0) != 0);
    std::vector<std::uint8_t> screen(std::size_t{kW} * kH * 4, 128), frame(screen.size());
    std::int64_t n = 0;
    for (auto _ : state) {
        screen[static_cast<std::size_t>(n % 1000) * 4] ^= 0xff;  // a new screen picture each frame
        const Tick t = Tick::from_seconds(1 + static_cast<double>(n % 600) / 30);
        if (!made->upload(screen) || !made->composite_with_mask_preview(project, t) || !made->read_rgba(frame)) {
            state.SkipWithError("frame failed");
            return;
        }
        benchmark::DoNotOptimize(frame.data());
        ++n;
    }
    state.SetItemsProcessed(n);
}
BENCHMARK(BM_CompositorFrame1080p)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace orvo::render
