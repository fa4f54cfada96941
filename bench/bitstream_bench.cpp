// Bit reader speed over a real slice: x264 encodes a test pattern at start-up, and the largest
// slice's RBSP (emulation prevention removed, NAL header skipped) is read with read_bits,
// read_ue and read_se. The "bits" counter is the rate of bits consumed per second.
#include "plenk_media/bit_reader.hpp"
#include "plenk_media/bit_writer.hpp"
#include "plenk_media/nal.hpp"

#include "orvo_test_support/run.hpp"
#include "orvo_test_support/temp_dir.hpp"

#include <benchmark/benchmark.h>

#include <random>

namespace plenk::media {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The RBSP of the largest slice of a short x264 stream; empty when the tools failed.
const Bytes& slice_payload() {
    static const Bytes payload = [] {
        orvo::test_support::TempDir dir;
        const std::string y4m = (dir / "in.y4m").string(), h264 = (dir / "a.264").string();
        using orvo::test_support::run;
        using orvo::test_support::Stderr;
        const bool made = run({"ffmpeg", "-v", "error", "-nostdin", "-f", "lavfi", "-i", "testsrc2=size=640x360:rate=30",
                               "-frames:v", "10", "-pix_fmt", "yuv420p", "-f", "yuv4mpegpipe", "-y", y4m},
                              Stderr::join)
                              .ok() &&
                          run({"x264", "--quiet", "--cabac", "--crf", "18", "-o", h264, y4m}, Stderr::join).ok();
        if (!made) return Bytes{};
        const Bytes stream = orvo::test_support::read_file(h264);
        std::span<const std::uint8_t> largest;
        for (const auto unit : annexb_nals(stream)) {
            const int type = unit[0] & 0x1F;
            if ((type == 1 || type == 5) && unit.size() > largest.size()) largest = unit;
        }
        return largest.empty() ? Bytes{} : unescape_rbsp(largest.subspan(1));
    }();
    return payload;
}

void report(benchmark::State& state, std::uint64_t bits) {
    state.counters["bits"] = benchmark::Counter(static_cast<double>(bits), benchmark::Counter::kIsRate);
    state.counters["payload_bytes"] = static_cast<double>(slice_payload().size());
}

void BM_ReadBits(benchmark::State& state) {
    const Bytes& data = slice_payload();
    if (data.size() < 64) return state.SkipWithError("could not make a slice with ffmpeg and x264");
    std::mt19937 rng(1);
    std::vector<std::uint32_t> widths(4096);
    for (auto& w : widths) w = 1 + rng() % 32;
    BitReader r(data);
    std::uint64_t bits = 0;
    std::size_t i = 0;
    for (auto _ : state) {
        const std::uint32_t n = widths[i++ & 4095];
        if (r.bits_left() < n) r.pos = 0;
        benchmark::DoNotOptimize(r.read_bits(n));
        bits += n;
    }
    report(state, bits);
}

template <bool Signed>
void read_golomb(benchmark::State& state) {
    const Bytes& data = slice_payload();
    if (data.size() < 64) return state.SkipWithError("could not make a slice with ffmpeg and x264");
    BitReader r(data);
    std::uint64_t bits = 0;
    for (auto _ : state) {
        const std::uint64_t before = r.pos;
        if constexpr (Signed) {
            const auto v = r.read_se();
            benchmark::DoNotOptimize(v);
            if (!v) r.pos = before + 1;  // not a valid code here: step over one bit
        } else {
            const auto v = r.read_ue();
            benchmark::DoNotOptimize(v);
            if (!v) r.pos = before + 1;
        }
        if (r.bits_left() == 0) r.pos = 0;
        bits += r.pos > before ? r.pos - before : 0;
    }
    report(state, bits);
}

void BM_ReadUe(benchmark::State& state) { read_golomb<false>(state); }
void BM_ReadSe(benchmark::State& state) { read_golomb<true>(state); }

// Writing the same widths back, as the encoders do.
void BM_WriteBits(benchmark::State& state) {
    std::mt19937 rng(2);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> fields(4096);
    for (auto& [v, n] : fields) n = 1 + rng() % 32, v = static_cast<std::uint32_t>(rng());
    std::uint64_t bits = 0;
    for (auto _ : state) {
        BitWriter w;
        for (const auto& [v, n] : fields) w.write_bits(v, n);
        bits += w.bit_len();
        benchmark::DoNotOptimize(w.finish());
    }
    state.counters["bits"] = benchmark::Counter(static_cast<double>(bits), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_ReadBits);
BENCHMARK(BM_ReadUe);
BENCHMARK(BM_ReadSe);
BENCHMARK(BM_WriteBits);

}  // namespace
}  // namespace plenk::media
