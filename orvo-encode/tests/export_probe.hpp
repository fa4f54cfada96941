#pragma once
// ffprobe's view of an exported movie, and the checks every exported MP4 must pass: H.264
// High in yuv420p with the BT.709 / sRGB-transfer / limited-range description, AAC at 48 kHz
// stereo, the expected frame count and duration, and a silent ffmpeg decode.

#include "orvo_test_support/run.hpp"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace orvo::encode::testing {

// ffprobe's flat key=value output of `what` for the file, quotes removed.
inline std::map<std::string, std::string> probe(const std::string& path, const std::vector<std::string>& what) {
    std::vector<std::string> argv{"ffprobe", "-v", "error"};
    argv.insert(argv.end(), what.begin(), what.end());
    argv.insert(argv.end(), {"-of", "flat=s=_", path});
    const auto r = orvo::test_support::run(argv);
    std::map<std::string, std::string> out;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) {
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string value = line.substr(eq + 1);
        if (value.size() >= 2 && value.front() == '"') value = value.substr(1, value.size() - 2);
        out[line.substr(0, eq)] = value;
    }
    return out;
}

// The first video stream is H.264 High in yuv420p with the BT.709 / sRGB-transfer /
// limited-range description; v is probe's -show_streams of it.
inline void expect_h264_description(std::map<std::string, std::string>& v) {
    EXPECT_EQ(v["streams_stream_0_codec_name"], "h264");
    EXPECT_EQ(v["streams_stream_0_profile"], "High");
    EXPECT_EQ(v["streams_stream_0_pix_fmt"], "yuv420p");
    EXPECT_EQ(v["streams_stream_0_color_range"], "tv");
    EXPECT_EQ(v["streams_stream_0_color_space"], "bt709");
    EXPECT_EQ(v["streams_stream_0_color_primaries"], "bt709");
    EXPECT_EQ(v["streams_stream_0_color_transfer"], "iec61966-2-1");
}

// ffmpeg decodes the whole file without a word.
inline void expect_silent_decode(const std::string& path) {
    const auto decode =
        orvo::test_support::run({"ffmpeg", "-v", "error", "-i", path, "-f", "null", "-"}, orvo::test_support::Stderr::join);
    EXPECT_EQ(decode.status, 0);
    EXPECT_EQ(decode.out, "");
}

// The same for a movie of variable frame rate, such as a screen recording:
// ffmpeg keeps the movie's own time base instead of one frame period by its
// guessed rate, which would put two samples closer than that period on one
// timestamp and make the null muxer complain about the movie's good times.
inline void expect_silent_variable_rate_decode(const std::string& path) {
    const auto decode = orvo::test_support::run(
        {"ffmpeg", "-v", "error", "-i", path, "-fps_mode", "passthrough", "-enc_time_base", "-1", "-f", "null", "-"},
        orvo::test_support::Stderr::join);
    EXPECT_EQ(decode.status, 0);
    EXPECT_EQ(decode.out, "");
}

inline void expect_exported_mp4(const std::string& path, const std::string& frames, const std::string& duration) {
    auto v = probe(path, {"-select_streams", "v:0", "-count_frames", "-show_streams"});
    expect_h264_description(v);
    EXPECT_EQ(v["streams_stream_0_nb_read_frames"], frames);
    EXPECT_EQ(v["streams_stream_0_duration"], duration);
    auto a = probe(path, {"-select_streams", "a:0", "-show_streams"});
    EXPECT_EQ(a["streams_stream_0_codec_name"], "aac");
    EXPECT_EQ(a["streams_stream_0_sample_rate"], "48000");
    EXPECT_EQ(a["streams_stream_0_channels"], "2");
    EXPECT_EQ(a["streams_stream_0_duration"], duration);
    expect_silent_decode(path);
}

}  // namespace orvo::encode::testing
