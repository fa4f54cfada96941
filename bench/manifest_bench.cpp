// Parsing and validating a large project.json: mostly GIF Base64 text, with
// 120,000 ink points, 12,000 captions and 4,096 scenes. Reports the time per
// parse and the peak heap use relative to the text size.
#include "orvo_core/manifest.hpp"

#include "heap_peak.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <string>

namespace {

constexpr std::int64_t kMs = 254'016'000;

std::string big_manifest() {
    const std::int64_t duration = 4096LL * 1000 * kMs;  // 4096 s
    std::string t = "{\n  \"captions\": [";
    for (int i = 0; i < 12'000; ++i) {
        t += fmt::format("{}\n    {{\"range\": {{\"start\": {}, \"end\": {}}}, \"text\": \"caption number {}\"}}",
                         i ? "," : "", i * 300 * kMs, (i * 300 + 250) * kMs, i);
    }
    t += "\n  ],\n  \"ink\": [";
    for (int s = 0; s < 1200; ++s) {
        t += s ? ",\n" : "\n";
        const std::int64_t start = s * 3000 * kMs;
        t += "    {\"tool\": \"pen\", \"color\": [255, 0, 0], \"points\": [";
        for (int p = 0; p < 100; ++p) {
            t += fmt::format("{}{{\"at\": {}, \"x\": 0.{}, \"y\": 0.{}}}", p ? ", " : "", start + p * 10 * kMs,
                             100 + p, 300 + p);
        }
        t += fmt::format("], \"released_at\": {}, \"end\": {}}}", start + 1000 * kMs, start + 2500 * kMs);
    }
    t += "\n  ],\n  \"graphics\": [";
    std::string gif(8 * 1024 * 1024, 'A');
    for (std::size_t i = 0; i < gif.size(); ++i) gif[i] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"[(i * 7919) % 64];
    for (int g = 0; g < 3; ++g) {
        t += fmt::format(
            "{}\n    {{\"kind\": {{\"gif\": {{\"data\": \"{}\"}}}}, \"range\": {{\"start\": {}, \"end\": {}}}, "
            "\"a\": {{\"x\": 0.1, \"y\": 0.1}}, \"b\": {{\"x\": 0.5, \"y\": 0.5}}, \"color\": [0, 0, 0], "
            "\"stroke\": 0.01, \"filled\": false, \"opacity\": 255, \"visible\": true}}",
            g ? "," : "", gif, g * 1000 * kMs, (g + 1) * 1000 * kMs);
    }
    t += "\n  ],\n  \"scenes\": [";
    for (int i = 0; i < 4096; ++i) {
        t += fmt::format("{}\n    {{\"bounds\": {{\"start\": {}, \"end\": {}}}, \"range\": {{\"start\": {}, \"end\": {}}}, "
                         "\"transition\": \"cross_dissolve\", \"transition_ms\": 400}}",
                         i ? "," : "", i * 1000 * kMs, (i + 1) * 1000 * kMs, i * 1000 * kMs, (i + 1) * 1000 * kMs);
    }
    t += fmt::format(
        "\n  ],\n  \"schema_version\": 1,\n  \"duration\": {},\n  \"screen\": \"screen.mp4\",\n"
        "  \"telemetry\": \"telemetry.jsonl\",\n  \"style\": {{\"background_rgb\": [0, 0, 0], \"corner_radius_px\": 0}},\n"
        "  \"zoom\": []\n}}",
        duration);
    return t;
}

void BM_ParseLargeManifest(benchmark::State& state) {
    const std::string text = big_manifest();
    std::size_t worst = 0;
    for (auto _ : state) {
        const std::size_t before = heap_peak::start();
        auto m = orvo::core::Manifest::parse(text);
        if (!m) {
            state.SkipWithError(m.error().to_string().c_str());
            return;
        }
        benchmark::DoNotOptimize(m->captions.data());
        worst = std::max(worst, heap_peak::since(before));
    }
    state.counters["text_MiB"] = static_cast<double>(text.size()) / (1 << 20);
    state.counters["peak_over_text"] = static_cast<double>(worst) / static_cast<double>(text.size());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseLargeManifest)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
