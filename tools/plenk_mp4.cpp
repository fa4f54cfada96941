// plenk-mp4: looks into MP4 and QuickTime movies with the container library.
//
//   plenk-mp4 samples FILE   every track's samples in decoding order, one line each:
//                            TRACK_ID DTS PTS DURATION SIZE OFFSET SYNC
//   plenk-mp4 info FILE      brands, movie timescale and duration, every track (kind, codec,
//                            timescale, duration, sample count, size, edits), chapters, metadata
//   plenk-mp4 remux IN OUT   reads every track of IN through the reader and writes it through
//                            the writer, with the chapters and metadata; the chapter text track
//                            of IN is left out, since the writer builds its own
#include "plenk_media/byte_source.hpp"
#include "plenk_media/demux.hpp"
#include "plenk_media/mux.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <span>
#include <string_view>
#include <unistd.h>

namespace {

using plenk::media::isobmff::Error;
using plenk::media::isobmff::FourCc;
using plenk::media::isobmff::demux::Mp4File;
using plenk::media::isobmff::demux::Track;
using plenk::media::isobmff::demux::TrackKind;
namespace mux = plenk::media::isobmff::mux;
namespace chapters = plenk::media::isobmff::chapters;
using Source = plenk::media::source::FileSource;

int print_samples(const Mp4File& movie, const Source&, std::span<char* const>) {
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

std::string_view kind_name(TrackKind k) {
    switch (k) {
        case TrackKind::Video: return "video";
        case TrackKind::Audio: return "audio";
        case TrackKind::Timecode: return "timecode";
        case TrackKind::Text: return "text";
        case TrackKind::Other: break;
    }
    return "other";
}

double seconds(std::uint64_t ticks, std::uint32_t timescale) {
    return timescale == 0 ? 0.0 : static_cast<double>(ticks) / timescale;
}

int print_info(const Mp4File& movie, const Source&, std::span<char* const>) {
    fmt::print("brands: {} {}", movie.major_brand.to_string(), movie.minor_version);
    for (const FourCc b : movie.compatible_brands) fmt::print(" {}", b.to_string());
    fmt::print("\n");
    fmt::print("layout: {}\n", movie.quicktime ? "quicktime" : "mp4");
    fmt::print("movie: timescale {} duration {} ({:.3f} s)\n", movie.timescale, movie.duration,
               seconds(movie.duration, movie.timescale));
    fmt::print("fragments: {}{}\n", movie.fragment_count, movie.fragmented ? " (fragmented)" : "");
    for (const Track& t : movie.tracks) {
        const std::string codec = t.descriptions.empty() ? "none" : t.descriptions[0].fourcc.to_string();
        fmt::print("track {}: {} {} timescale {} duration {} ({:.3f} s) samples {} sync {}", t.track_id, kind_name(t.kind),
                   codec, t.timescale, t.duration, seconds(t.duration, t.timescale), t.samples.size(), t.sync_indices.size());
        if (t.kind == TrackKind::Video) fmt::print(" size {}x{}", t.width, t.height);
        if (!t.descriptions.empty() && t.descriptions[0].audio) {
            fmt::print(" rate {} channels {}", t.descriptions[0].audio->sample_rate, t.descriptions[0].audio->channels);
        }
        fmt::print(" language {} handler {:?}", t.language, t.handler_name);
        for (const auto& e : t.edits) fmt::print(" edit({} {} {:#x})", e.segment_duration, e.media_time, e.media_rate);
        for (const auto& [type, ids] : t.references) fmt::print(" ref({} {})", type.to_string(), fmt::join(ids, ","));
        fmt::print("\n");
    }
    for (const auto& c : movie.chapters) {
        fmt::print("chapter {} ({:.3f} s) {:?}\n", c.start, seconds(c.start, movie.timescale), c.title);
    }
    for (const auto& [key, value] : movie.metadata.entries) fmt::print("metadata {:?} {:?}\n", key, value);
    return 0;
}

// The chapter list of a movie: its 'chpl' list, or else the samples of the text track that a
// 'chap' reference names, placed by that track's edit offset.
std::vector<chapters::Chapter> movie_chapters(const Mp4File& movie, const Source& src, const std::set<std::uint32_t>& ids) {
    if (!movie.chapters.empty()) return movie.chapters;
    std::vector<chapters::Chapter> out;
    for (std::size_t i = 0; i < movie.tracks.size(); ++i) {
        const Track& t = movie.tracks[i];
        if (!ids.count(t.track_id) || t.kind != TrackKind::Text) continue;
        for (std::size_t k = 0; k < t.samples.size(); ++k) {
            const auto bytes = movie.read_sample(src, i, k);
            if (!bytes || bytes->size() < 2) continue;
            const std::size_t n = std::min<std::size_t>((std::size_t{(*bytes)[0]} << 8) | (*bytes)[1], bytes->size() - 2);
            const std::int64_t at = std::max<std::int64_t>(t.samples[k].pts() + t.edit_offset, 0);
            out.push_back({std::string(reinterpret_cast<const char*>(bytes->data()) + 2, n),
                           mux::rescale(static_cast<std::uint64_t>(at), t.timescale, movie.timescale)});
        }
        break;
    }
    return out;
}

std::optional<std::int16_t> roll_distance(const Track& t) {
    for (const auto& g : t.sample_groups) {
        if (g.grouping_type == FourCc("roll") && !g.descriptions.empty() && g.descriptions[0].size() == 2) {
            return static_cast<std::int16_t>((g.descriptions[0][0] << 8) | g.descriptions[0][1]);
        }
    }
    return std::nullopt;
}

std::expected<void, Error> remux(const Mp4File& movie, const Source& src, mux::File& out) {
    std::set<std::uint32_t> chapter_tracks;
    for (const Track& t : movie.tracks) {
        for (const auto& [type, ids] : t.references) {
            if (type == FourCc("chap")) chapter_tracks.insert(ids.begin(), ids.end());
        }
    }
    mux::WriterOptions options;
    options.metadata = movie.metadata.entries;
    options.chapters = movie_chapters(movie, src, chapter_tracks);
    options.timescale = movie.timescale;
    options.quicktime = false;
    auto writer = mux::Mp4Writer::create(out, std::move(options));
    if (!writer) return std::unexpected(writer.error());

    struct Next {
        std::uint64_t offset;
        std::size_t track, out_track, sample;
    };
    std::vector<Next> order;
    for (std::size_t i = 0; i < movie.tracks.size(); ++i) {
        const Track& t = movie.tracks[i];
        if (chapter_tracks.count(t.track_id) && t.kind == TrackKind::Text) continue;
        if (t.descriptions.empty()) continue;
        if (t.has_mixed_descriptions()) {
            return std::unexpected(Error::mux(fmt::format("track {} switches sample descriptions", t.track_id)));
        }
        mux::TrackConfig config = mux::TrackConfig::make(t.descriptions[0], t.timescale);
        config.language = t.language;
        if (!t.handler_name.empty()) config.name = t.handler_name;
        for (const auto& e : t.edits) config.edits.push_back({e.segment_duration, e.media_time, e.media_rate});
        config.roll = roll_distance(t);
        const auto index = writer->add_track(std::move(config));
        if (!index) return std::unexpected(index.error());
        for (std::size_t k = 0; k < t.samples.size(); ++k) order.push_back({t.samples[k].offset(), i, *index, k});
    }
    // The source's interleaving: samples in file order.
    std::stable_sort(order.begin(), order.end(), [](const Next& a, const Next& b) { return a.offset < b.offset; });
    for (const Next& n : order) {
        const auto& s = movie.tracks[n.track].samples[n.sample];
        const std::int64_t offset = s.composition_offset();
        if (offset < INT32_MIN || offset > INT32_MAX) {
            return std::unexpected(Error::mux(fmt::format("composition offset {} does not fit 32 bits", offset)));
        }
        const auto bytes = movie.read_sample(src, n.track, n.sample);
        if (!bytes) return std::unexpected(bytes.error());
        const mux::SampleData data{*bytes, s.duration(), static_cast<std::int32_t>(offset), s.sync()};
        if (auto ok = writer->write_sample(n.out_track, data); !ok) return ok;
    }
    return writer->finish();
}

int run_remux(const Mp4File& movie, const Source& src, std::span<char* const> args) {
    const std::string target = args[0];
    const std::string temp = target + ".partial";
    auto file = mux::DiskFile::create(temp);
    if (!file) {
        fmt::print(stderr, "plenk-mp4: {}: {}\n", temp, file.error().to_string());
        return 1;
    }
    auto done = remux(movie, src, *file);
    if (done) {
        if (auto synced = file->sync(); !synced) done = std::unexpected(Error::io(synced.error()));
    }
    if (!done || std::rename(temp.c_str(), target.c_str()) != 0) {
        ::unlink(temp.c_str());
        fmt::print(stderr, "plenk-mp4: {}: {}\n", target, done ? "cannot rename the written file" : done.error().to_string());
        return 1;
    }
    return 0;
}

struct Command {
    std::string_view name;
    std::string_view usage;
    int extra_args;
    int (*run)(const Mp4File&, const Source&, std::span<char* const>);
};

constexpr Command kCommands[] = {
    {"samples", "samples FILE", 0, print_samples},
    {"info", "info FILE", 0, print_info},
    {"remux", "remux IN OUT", 1, run_remux},
};

int usage() {
    std::fputs("usage:\n", stderr);
    for (const Command& c : kCommands) fmt::print(stderr, "  plenk-mp4 {}\n", c.usage);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return usage();
    const std::string_view name = argv[1];
    for (const Command& c : kCommands) {
        if (c.name != name || argc != 3 + c.extra_args) continue;
        auto source = Source::open(argv[2]);
        if (!source) {
            fmt::print(stderr, "plenk-mp4: {}: {}\n", argv[2], source.error().to_string());
            return 1;
        }
        auto movie = plenk::media::isobmff::demux::open(*source);
        if (!movie) {
            fmt::print(stderr, "plenk-mp4: {}: {}\n", argv[2], movie.error().to_string());
            return 1;
        }
        return c.run(*movie, *source, std::span<char* const>(argv + 3, static_cast<std::size_t>(argc - 3)));
    }
    return usage();
}
