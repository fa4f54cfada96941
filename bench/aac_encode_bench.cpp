// AAC encoding speed (times real time) and quality (SNR) next to ffmpeg's own AAC encoder at
// 160 kbit/s, on generated 48 kHz stereo signals of 10 seconds.

#include "plenk_audio/encoder.hpp"
#include "plenk_audio/wav.hpp"
#include "signals.hpp"
#include "tool_run.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>

namespace {

namespace aac = plenk::audio::aac;
using namespace plenk::audio::testing;

constexpr std::uint32_t RATE = 48000;
constexpr std::size_t SECONDS = 10;

Planar make(Signal s) {
    const std::size_t n = RATE * SECONDS;
    switch (s) {
    case Signal::Sweep: return sweep(RATE, 2, n);
    case Signal::Tone: return tone(RATE, 2, n);
    case Signal::Noise: return noise(RATE, 2, n, 1);
    case Signal::Clicks: return clicks(RATE, 2, n);
    default: break;
    }
    // Speech: a sentence repeated to the length, the voice in both channels.
    TempDir dir;
    const std::string raw = dir.file("e.wav"), wav = dir.file("s.wav");
    run({"espeak-ng", "-w", raw, "Seven slow ships sailed past the harbour lights at dawn, and nobody saw them go."});
    run({"sox", "-R", raw, "-r", "48000", "-b", "16", wav});  // -R: the same dither on every run
    Planar out(2, std::vector<float>(n, 0.0f));
    if (auto w = plenk::audio::read_wav(wav); w && !w->channels.empty() && w->frames() > 0) {
        for (std::size_t i = 0; i < n; ++i) out[0][i] = out[1][i] = w->channels[0][i % w->frames()];
    }
    return out;
}

std::vector<std::uint8_t> encode(const Planar& p) {
    aac::EncoderSettings s;
    s.adts = true;
    auto enc = aac::Encoder::create(s);
    std::vector<std::uint8_t> out;
    for (std::size_t at = 0; at < p[0].size(); at += 4096) {
        const std::size_t n = std::min<std::size_t>(4096, p[0].size() - at);
        const std::span<const float> block[] = {std::span(p[0]).subspan(at, n), std::span(p[1]).subspan(at, n)};
        const auto units = enc->encode(block);
        for (const auto& u : *units) out.insert(out.end(), u.begin(), u.end());
    }
    for (const auto& u : enc->flush()) out.insert(out.end(), u.begin(), u.end());
    return out;
}

void BM_OurEncoder(benchmark::State& state) {
    const Planar p = make(static_cast<Signal>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(encode(p));
    state.counters["x_realtime"] = benchmark::Counter(static_cast<double>(SECONDS), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_FfmpegEncoder(benchmark::State& state) {
    const Planar p = make(static_cast<Signal>(state.range(0)));
    TempDir dir;
    const std::string wav = dir.file("in.wav"), out = dir.file("out.aac");
    plenk::audio::write_wav(wav, {RATE, p});
    for (auto _ : state) {
        const RunResult r = run({"ffmpeg", "-v", "error", "-y", "-threads", "1", "-i", wav, "-c:a", "aac", "-b:a", "160k", out});
        if (r.status != 0) state.SkipWithError("ffmpeg failed");
    }
    state.counters["x_realtime"] = benchmark::Counter(static_cast<double>(SECONDS), benchmark::Counter::kIsIterationInvariantRate);
}

// Both encoders on the same 16-bit file: encode speed (times real time; ours in process,
// ffmpeg's as one single-threaded run of the program, the best of three each) and SNR
// through ffmpeg's decoder, aligned by the 1024 priming samples, with their ratios.
void BM_AgainstFfmpeg(benchmark::State& state) {
    const Planar p = make(static_cast<Signal>(state.range(0)));
    TempDir dir;
    const std::string wav = dir.file("in.wav"), ours = dir.file("ours.aac"), theirs = dir.file("theirs.aac");
    plenk::audio::write_wav(wav, {RATE, p});
    auto input = plenk::audio::read_wav(wav);  // the 16-bit samples both encoders see
    using Clock = std::chrono::steady_clock;
    auto best_of_three = [](auto&& work) {
        double best = 1e30;
        for (int i = 0; i < 3; ++i) {
            const auto t0 = Clock::now();
            work();
            best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
        }
        return best;
    };
    double snr_ours = 0, snr_theirs = 0, t_ours = 0, t_theirs = 0;
    for (auto _ : state) {
        std::vector<std::uint8_t> bytes;
        t_ours = best_of_three([&] { bytes = encode(input->channels); });
        t_theirs = best_of_three([&] {
            if (run({"ffmpeg", "-v", "error", "-y", "-threads", "1", "-i", wav, "-c:a", "aac", "-b:a", "160k", theirs}).status != 0) {
                state.SkipWithError("ffmpeg failed");
            }
        });
        std::ofstream(ours, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        const auto a = deinterleave(f32_samples(run({"ffmpeg", "-v", "error", "-i", ours, "-f", "f32le", "-"}).out), 2);
        const auto b = deinterleave(f32_samples(run({"ffmpeg", "-v", "error", "-i", theirs, "-f", "f32le", "-"}).out), 2);
        snr_ours = snr_theirs = 0;
        for (unsigned c = 0; c < 2; ++c) {
            snr_ours += snr_db(input->channels[c], a[c], 1024) / 2;
            snr_theirs += snr_db(input->channels[c], b[c], 1024) / 2;
        }
    }
    state.counters["x_realtime_ours"] = static_cast<double>(SECONDS) / t_ours;
    state.counters["x_realtime_ffmpeg"] = static_cast<double>(SECONDS) / t_theirs;
    state.counters["speed_ratio"] = t_theirs / t_ours;  // above 1: ours is faster
    state.counters["snr_ours_db"] = snr_ours;
    state.counters["snr_ffmpeg_db"] = snr_theirs;
    state.counters["snr_diff_db"] = snr_ours - snr_theirs;
    // Ratio of ffmpeg's noise power to ours; above 1: ours is cleaner.
    state.counters["noise_ratio"] = std::pow(10.0, (snr_ours - snr_theirs) / 10.0);
}

void signals(benchmark::internal::Benchmark* b) {
    for (Signal s : {Signal::Sweep, Signal::Tone, Signal::Noise, Signal::Clicks, Signal::Speech}) b->Arg(static_cast<int>(s));
    b->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_OurEncoder)->Apply(signals);
BENCHMARK(BM_FfmpegEncoder)->Apply(signals);
BENCHMARK(BM_AgainstFfmpeg)->Apply(signals)->Iterations(1);

}  // namespace
