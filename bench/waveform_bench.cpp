// The peaks of an hour of 48 kHz stereo 16-bit audio against `sox FILE -n
// stat` reading the same file, in one run: the throughput of both and the
// peak heap of the peak reader on a one-minute and on the long file (which
// should not grow with the file).
//
//     waveform_bench [MINUTES]     (default 60)

#include "heap_peak.hpp"
#include "session_window.hpp"

#include "orvo_ui/waveform/waveform.hpp"

#include "orvo_platform/process.hpp"
#include "orvo_test_support/temp_dir.hpp"

#include <fcntl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace orvo;
using Clock = std::chrono::steady_clock;

bool tone(const std::filesystem::path& path, int minutes) {
    return bench_session::run_program({"sox", "-V1", "-n", "-r", "48000", "-c", "2", "-b", "16", path.string(), "synth",
                std::to_string(minutes * 60), "sine", "440", "sine", "97", "tremolo", "3", "80"},
               false) == 0;
}

struct Measured {
    double seconds = 0;
    std::size_t peak_heap = 0;
    std::size_t peaks = 0;
};

std::optional<Measured> read_peaks(const std::filesystem::path& path) {
    core::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) return std::nullopt;
    const std::size_t before = heap_peak::start();
    const auto t0 = Clock::now();
    core::FdInput input(std::move(fd));
    core::BufferedReader reader(input, core::BufferedReader::kDefaultCapacity);
    auto w = ui::waveform::Waveform::read(reader);
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    if (!w) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), w.error().c_str());
        return std::nullopt;
    }
    return Measured{seconds, heap_peak::since(before), w->peaks.size()};
}

}  // namespace

int main(int argc, char** argv) {
    const int minutes = argc > 1 ? std::max(2, std::atoi(argv[1])) : 60;
    test_support::TempDir dir;
    const auto short_file = dir / "one-minute.wav", long_file = dir / "long.wav";
    std::fprintf(stderr, "writing %d minutes of audio...\n", minutes);
    if (!tone(short_file, 1) || !tone(long_file, minutes)) {
        std::fprintf(stderr, "sox could not write the files\n");
        return 1;
    }
    const double mib = double(std::filesystem::file_size(long_file)) / (1024.0 * 1024.0);
    // One read of each first, so that both programs find the file in the page cache.
    (void)read_peaks(long_file);
    const auto small = read_peaks(short_file);
    const auto ours = read_peaks(long_file);
    if (!small || !ours) return 1;
    const auto t0 = Clock::now();
    if (bench_session::run_program({"sox", long_file.string(), "-n", "stat"}, true) != 0) {
        std::fprintf(stderr, "sox stat failed\n");
        return 1;
    }
    const double sox_seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    std::printf("file: %d minutes, 48 kHz stereo 16-bit, %.0f MiB\n", minutes, mib);
    std::printf("peaks        %8.3f s  %8.1f MiB/s  (%zu peaks)\n", ours->seconds, mib / ours->seconds, ours->peaks);
    std::printf("sox stat     %8.3f s  %8.1f MiB/s\n", sox_seconds, mib / sox_seconds);
    std::printf("throughput ratio (ours / sox): %.2f   goal: at least 1\n", sox_seconds / ours->seconds);
    std::printf("peak heap: one minute %zu bytes, %d minutes %zu bytes   goal: not growing with the file\n",
                small->peak_heap, minutes, ours->peak_heap);
    return 0;
}
