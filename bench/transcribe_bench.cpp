// The recogniser's input of a transcription: the 16 kHz mono file made from a
// 48 kHz stereo track (made by sox when the benchmark starts), written by the
// speech excerpt, and in the same run `sox IN -r 16000 -c 1 OUT rate -q` on
// the same track. Tracks of 6 and 60 minutes. Counters: both wall times, the
// ratio sox time / our time (goal: at least 1), the real-time factor, and the
// peak heap in use during our conversion, which must not grow with the length.
#include "orvo_core/manifest.hpp"
#include "orvo_test_support/run.hpp"
#include "orvo_test_support/temp_dir.hpp"
#include "heap_peak.hpp"
#include "speech_excerpt.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using orvo::Tick;

// One 48 kHz stereo track per length, made once per run.
struct Tracks {
    orvo::test_support::TempDir dir;
    std::map<int, fs::path> by_minutes;
    std::string error;

    const fs::path* get(int minutes) {
        if (auto it = by_minutes.find(minutes); it != by_minutes.end()) return &it->second;
        const fs::path path = dir / ("track-" + std::to_string(minutes) + ".wav");
        // Pink noise with a slow tremolo: neither silence nor a pure tone.
        const auto r = orvo::test_support::run({"sox", "-n", "-r", "48000", "-c", "2", "-b", "16", path.string(),
                                                "synth", std::to_string(minutes * 60), "pinknoise", "tremolo", "3",
                                                "60", "vol", "0.5"},
                                               orvo::test_support::Stderr::join);
        if (!r.ok()) {
            error = "sox could not make the track: " + r.out;
            return nullptr;
        }
        return &by_minutes.emplace(minutes, path).first->second;
    }
};

Tracks& tracks() {
    static Tracks t;
    return t;
}

double since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_SpeechFileNextToSox(benchmark::State& state) {
    const int minutes = static_cast<int>(state.range(0));
    const fs::path* track_path = tracks().get(minutes);
    if (!track_path) {
        state.SkipWithError(tracks().error.c_str());
        return;
    }
    const fs::path ours = tracks().dir / "voice.wav", theirs = tracks().dir / "sox.wav";
    const Tick length = Tick::from_units(std::int64_t{minutes} * 60, 1);
    orvo::core::Manifest manifest;
    manifest.duration = length;
    orvo::core::AudioTrack track;
    track.asset = track_path->filename().string();
    track.length = track.source_length = length;

    for (auto _ : state) {
        fs::remove(ours);
        fs::remove(theirs);
        orvo::core::UniqueFd fd(::open(track_path->c_str(), O_RDONLY | O_CLOEXEC));
        const std::size_t heap_before = heap_peak::start();
        auto start = std::chrono::steady_clock::now();
        auto excerpt = orvo::encode::transcribe::write_speech_excerpt(std::move(fd), track, manifest, ours);
        const double ours_s = since(start);
        const std::size_t peak = heap_peak::since(heap_before);
        if (!excerpt) {
            state.SkipWithError(excerpt.error().to_string().c_str());
            return;
        }
        start = std::chrono::steady_clock::now();
        const auto r = orvo::test_support::run(
            {"sox", track_path->string(), "-r", "16000", "-c", "1", theirs.string(), "rate", "-q"},
            orvo::test_support::Stderr::join);
        const double sox_s = since(start);
        if (!r.ok()) {
            state.SkipWithError(r.out.c_str());
            return;
        }
        state.SetIterationTime(ours_s);
        state.counters["ours_s"] = ours_s;
        state.counters["sox_s"] = sox_s;
        state.counters["sox_over_ours"] = sox_s / ours_s;
        state.counters["realtime_x"] = minutes * 60.0 / ours_s;
        state.counters["peak_heap_bytes"] = static_cast<double>(peak);
        state.counters["out_bytes"] = static_cast<double>(fs::file_size(ours));
    }
}

BENCHMARK(BM_SpeechFileNextToSox)->Arg(6)->Arg(60)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
