// seek_bench MOVIE [TURNS]
//
// The editor's worst seek in a recording: the time from asking for a frame to having it as RGBA,
// for the frame just before the sync sample that ends the movie's longest group of pictures
// (every picture of the group back to its sync sample must be decoded first). Each turn opens a
// fresh recording reader as the editor's clip does (the decoder's own thread count: one per CPU
// the process may run on, at most 16), shows frame 0, then times the seek. Prints every turn,
// the median and the group's length; run it under `taskset -c` to choose the CPUs.

#include "orvo_encode/video_reader.hpp"
#include "plenk_media/demux.hpp"
#include "plenk_media/byte_source.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace demux = plenk::media::isobmff::demux;
using namespace orvo::encode;
using plenk::media::source::FileReader;
using plenk::media::source::FileSource;

[[noreturn]] void die(const std::string& what) {
    fmt::print(stderr, "seek_bench: {}\n", what);
    std::exit(1);
}

video::VideoReader open_reader(const std::filesystem::path& path) {
    auto file = FileReader::open(path);
    if (!file) die("cannot open " + path.string());
    auto length = video::media_duration(std::move(*file));
    auto source = FileSource::open(path);
    if (!length || !source) die("cannot read " + path.string());
    auto r = video::VideoReader::from_source(std::make_unique<FileSource>(std::move(*source)), *length);
    if (!r) die("not a recording: " + path.string());
    return std::move(*r);
}

// The sync samples of the movie's video track, in decode order.
std::vector<std::size_t> sync_samples(const std::filesystem::path& path) {
    auto source = FileSource::open(path);
    if (!source) die("cannot read " + path.string());
    auto movie = demux::open(*source);
    if (!movie) die("not an MP4 movie: " + path.string());
    const auto track = movie->track_of_kind(demux::TrackKind::Video);
    if (!track) die("no video track");
    std::vector<std::size_t> out;
    const auto& samples = movie->tracks[*track].samples;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (samples[i].sync()) out.push_back(i);
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        fmt::print(stderr, "usage: seek_bench MOVIE [TURNS]\n");
        return 2;
    }
    const std::filesystem::path path = argv[1];
    const int turns = argc == 3 ? std::max(1, std::atoi(argv[2])) : 5;
    const std::vector<std::size_t> syncs = sync_samples(path);
    if (syncs.size() < 2) die("the movie needs two sync samples");
    // The longest group that another sync sample ends; its last sample is the frame wanted.
    std::size_t best = 1;
    for (std::size_t i = 1; i + 1 < syncs.size(); ++i) {
        if (syncs[i + 1] - syncs[i] > syncs[best] - syncs[best - 1]) best = i + 1;
    }
    const std::size_t target_sample = syncs[best] - 1, group = syncs[best] - syncs[best - 1];

    std::vector<double> ms;
    std::size_t target = 0;
    for (int t = 0; t < turns; ++t) {
        video::VideoReader reader = open_reader(path);
        const auto& frames = reader.frames();
        const auto it = std::find_if(frames.begin(), frames.end(),
                                     [&](const auto& f) { return f.sample == target_sample; });
        if (it == frames.end()) die("the frame before the sync sample is not in the schedule");
        target = static_cast<std::size_t>(it - frames.begin());
        std::vector<std::uint8_t> rgba(std::size_t{reader.width()} * reader.height() * 4);
        if (!reader.read(0, rgba)) die("frame 0 did not decode");
        const auto start = std::chrono::steady_clock::now();
        if (!reader.read(target, rgba)) die("the frame did not decode");
        const auto end = std::chrono::steady_clock::now();
        ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
        fmt::print("turn {}: {:.1f} ms ({} samples fed)\n", t + 1, ms.back(), reader.counters().samples_fed);
    }
    std::vector<double> sorted = ms;
    std::sort(sorted.begin(), sorted.end());
    fmt::print("frame {} (sample {}), {} samples after the sync sample {}: median {:.1f} ms, min {:.1f} ms\n", target,
               target_sample, group - 1, syncs[best - 1], sorted[sorted.size() / 2], sorted.front());
    return 0;
}
