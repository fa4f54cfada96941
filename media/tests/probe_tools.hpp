#pragma once
// Test helpers: outside tools and the plenk-mp4 program run on movie files, and their packet
// lists in one form for comparison.

#include "plenk_media/demux.hpp"

#include "orvo_test_support/run.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#ifndef PLENK_MP4_TOOL
#error "PLENK_MP4_TOOL names the plenk-mp4 program"
#endif

namespace plenk::media::testing::probe {

using isobmff::demux::Mp4File;

using Args = std::vector<std::string>;
using Fields = std::map<std::string, std::string>;
using orvo::test_support::Stderr;
using orvo::test_support::words;

inline Args operator+(Args a, const Args& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline std::string must_run(const Args& argv, Stderr stderr_to = Stderr::inherit) {
    const auto run = orvo::test_support::run(argv, stderr_to);
    if (!run.ok())
        ADD_FAILURE() << "command failed (" << run.status << "): " << orvo::test_support::command_line(argv) << "\n"
                      << run.out;
    return run.out;
}

// key=value lines, a new record starting at each `first` key.
inline std::vector<Fields> records(const std::string& text, const std::string& first) {
    std::vector<Fields> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq);
        if (key == first || out.empty()) out.emplace_back();
        out.back()[key] = line.substr(eq + 1);
    }
    return out;
}

inline std::vector<Fields> probe_streams(const std::string& file) {
    return records(must_run({"ffprobe", "-v", "error", "-show_entries",
                             "stream=index,codec_name,profile,level,sample_rate,channels,pix_fmt,sample_fmt,"
                             "bits_per_sample,bits_per_raw_sample,color_space,color_transfer,color_primaries",
                             "-of", "default=noprint_wrappers=1", file}),
                   "index");
}

// What ffprobe prints as N/A.
constexpr std::int64_t kNotAvailable = std::numeric_limits<std::int64_t>::min();

inline std::int64_t number(const Fields& f, const std::string& key) {
    const std::string& v = f.at(key);
    return v == "N/A" ? kNotAvailable : std::stoll(v);
}

struct Packet {
    std::int64_t dts = 0, pts = 0, duration = 0, size = 0, offset = 0, sync = 0;
    bool operator==(const Packet&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Packet& p) {
    return os << "dts " << p.dts << " pts " << p.pts << " duration " << p.duration << " size " << p.size << " offset "
              << p.offset << " sync " << p.sync;
}

// ffprobe's packets, per stream in file order.
// With ignore_editlist the stored times, else the times after the edit lists.
inline std::map<int, std::vector<Packet>> probe_packets(const std::string& file, bool ignore_editlist = true) {
    std::map<int, std::vector<Packet>> out;
    const auto list = records(must_run(Args{"ffprobe", "-v", "error"} +
                                       (ignore_editlist ? Args{"-ignore_editlist", "1"} : Args{}) +
                                       Args{"-show_entries", "packet=stream_index,pts,dts,duration,size,pos,flags",
                                            "-of", "default=noprint_wrappers=1", file}),
                              "stream_index");
    for (const Fields& f : list) {
        Packet p;
        p.dts = number(f, "dts");
        p.pts = number(f, "pts");
        p.duration = number(f, "duration");
        p.size = number(f, "size");
        p.offset = number(f, "pos");
        p.sync = f.at("flags").find('K') != std::string::npos;
        out[std::stoi(f.at("stream_index"))].push_back(p);
    }
    return out;
}

// The lines of `plenk-mp4 samples`, per track ID in output order.
inline std::map<std::uint32_t, std::vector<Packet>> tool_samples(const std::string& file) {
    std::map<std::uint32_t, std::vector<Packet>> out;
    std::istringstream in(must_run({PLENK_MP4_TOOL, "samples", file}));
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::uint32_t id = 0;
        Packet p;
        fields >> id >> p.dts >> p.pts >> p.duration >> p.size >> p.offset >> p.sync;
        EXPECT_TRUE(fields && fields.peek() == std::char_traits<char>::eof()) << "malformed line: " << line;
        out[id].push_back(p);
    }
    return out;
}

// Runs ffmpeg with the options (inputs, codecs) into path and opens the result.
inline std::optional<Mp4File> encode_and_open(const std::string& path, const Args& options) {
    must_run(Args{"ffmpeg", "-v", "error", "-nostdin", "-y"} + options + Args{path}, Stderr::join);
    auto src = source::FileSource::open(path);
    if (!src) {
        ADD_FAILURE() << "cannot open " << path;
        return std::nullopt;
    }
    auto movie = isobmff::demux::open(*src);
    if (!movie) {
        ADD_FAILURE() << path << ": " << movie.error().to_string();
        return std::nullopt;
    }
    return std::move(*movie);
}

}  // namespace plenk::media::testing::probe
