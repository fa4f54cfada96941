// Reading and writing a large manifest-like text (megabytes of Base64 text and
// 100,000 small objects) with our JSON module and with nlohmann-json.

#include "orvo_core/json.hpp"
#include "orvo_core/json_record.hpp"
#include "orvo_core/model.hpp"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace orvo::core;
using orvo::Tick;

std::string base64_of_random_bytes(std::size_t bytes, std::uint32_t seed) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::mt19937 rng(seed);
    std::string out;
    out.reserve((bytes + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes; i += 3) {
        std::uint32_t v = rng() & 0xFFFFFF;
        for (int s = 18; s >= 0; s -= 6) out.push_back(alphabet[(v >> s) & 63]);
    }
    return out;
}

std::vector<ZoomKeyframe> zoom_track(std::size_t n) {
    std::mt19937_64 rng(3);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<ZoomKeyframe> keys;
    keys.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        ZoomKeyframe k;
        k.instant = i % 7 == 0;
        k.at = Tick{static_cast<std::int64_t>(i) * 4'233'600'000};
        k.scale = 1.0 + unit(rng) * 3.0;
        k.target = i % 3 == 0 ? ZoomTarget::click(k.at) : ZoomTarget::point(Point{unit(rng), unit(rng)});
        keys.push_back(k);
    }
    return keys;
}

// The pretty text of an object in the shape of project.json.
const std::string& manifest_text() {
    static const std::string text = [] {
        json::Writer w(json::Layout::Pretty);
        w.begin_object();
        w.key("schema_version");
        w.u64(1);
        w.key("duration");
        w.i64(254'016'000'000 * 600);
        w.key("graphics");
        w.begin_array();
        for (std::uint32_t i = 0; i < 4; ++i) {
            w.begin_object();
            w.key("gif");
            w.string(base64_of_random_bytes(768 * 1024, i));
            w.end_object();
        }
        w.end_array();
        w.key("style");
        w.begin_object();
        w.key("wallpaper");
        w.string(base64_of_random_bytes(3 * 1024 * 1024, 99));
        w.end_object();
        w.key("zoom");
        json::Codec<std::vector<ZoomKeyframe>>::encode(w, zoom_track(100'000));
        w.end_object();
        return std::move(w).finish().value();
    }();
    return text;
}

void BM_ParseOrvo(benchmark::State& state) {
    const std::string& text = manifest_text();
    for (auto _ : state) {
        auto v = json::parse(text);
        if (!v) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(v);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_ParseNlohmann(benchmark::State& state) {
    const std::string& text = manifest_text();
    for (auto _ : state) {
        auto v = nlohmann::json::parse(text);
        benchmark::DoNotOptimize(v);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_WritePrettyOrvo(benchmark::State& state) {
    const std::string& text = manifest_text();
    const json::Value v = json::parse(text).value();
    for (auto _ : state) {
        auto out = json::write(v, json::Layout::Pretty);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_WritePrettyNlohmann(benchmark::State& state) {
    const std::string& text = manifest_text();
    const nlohmann::json v = nlohmann::json::parse(text);
    for (auto _ : state) {
        auto out = v.dump(2);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_WriteCompactOrvo(benchmark::State& state) {
    const json::Value v = json::parse(manifest_text()).value();
    for (auto _ : state) {
        auto out = json::write(v);
        benchmark::DoNotOptimize(out);
    }
}

void BM_WriteCompactNlohmann(benchmark::State& state) {
    const nlohmann::json v = nlohmann::json::parse(manifest_text());
    for (auto _ : state) {
        auto out = v.dump();
        benchmark::DoNotOptimize(out);
    }
}

// The typed path of the zoom track: text to records and records to text.
void BM_ReadZoomTrackRecords(benchmark::State& state) {
    const std::string text = json::to_text(zoom_track(100'000), json::Layout::Pretty).value();
    for (auto _ : state) {
        auto keys = json::from_text<std::vector<ZoomKeyframe>>(text);
        if (!keys) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(keys);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_WriteZoomTrackRecords(benchmark::State& state) {
    const auto keys = zoom_track(100'000);
    for (auto _ : state) {
        auto text = json::to_text(keys, json::Layout::Pretty);
        benchmark::DoNotOptimize(text);
    }
}

BENCHMARK(BM_ParseOrvo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseNlohmann)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WritePrettyOrvo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WritePrettyNlohmann)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteCompactOrvo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteCompactNlohmann)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadZoomTrackRecords)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteZoomTrackRecords)->Unit(benchmark::kMillisecond);

}  // namespace
