// plenk-mp4: looks into MP4 and QuickTime movies with the container library.
//
//   plenk-mp4 samples FILE   every track's samples in decoding order, one line each:
//                            TRACK_ID DTS PTS DURATION SIZE OFFSET SYNC
#include "plenk_media/byte_source.hpp"
#include "plenk_media/demux.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <span>
#include <string_view>

namespace {

using plenk::media::isobmff::demux::Mp4File;

int print_samples(const Mp4File& movie) {
    std::string out;
    for (const auto& track : movie.tracks) {
        for (const auto& s : track.samples) {
            fmt::format_to(std::back_inserter(out), "{} {} {} {} {} {} {}\n", track.track_id, s.dts(), s.pts(),
                           s.duration(), s.size(), s.offset(), s.sync() ? 1 : 0);
            if (out.size() > (1 << 16)) {
                std::fwrite(out.data(), 1, out.size(), stdout);
                out.clear();
            }
        }
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
}

struct Command {
    std::string_view name;
    std::string_view usage;
    int (*run)(const Mp4File&);
};

constexpr Command kCommands[] = {
    {"samples", "samples FILE", print_samples},
};

int usage() {
    std::fputs("usage:\n", stderr);
    for (const Command& c : kCommands) fmt::print(stderr, "  plenk-mp4 {}\n", c.usage);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return usage();
    const std::string_view name = argv[1];
    for (const Command& c : kCommands) {
        if (c.name != name) continue;
        auto source = plenk::media::source::FileSource::open(argv[2]);
        if (!source) {
            fmt::print(stderr, "plenk-mp4: {}: {}\n", argv[2], source.error().to_string());
            return 1;
        }
        auto movie = plenk::media::isobmff::demux::open(*source);
        if (!movie) {
            fmt::print(stderr, "plenk-mp4: {}: {}\n", argv[2], movie.error().to_string());
            return 1;
        }
        return c.run(*movie);
    }
    return usage();
}
