#pragma once
// Movies made by ffmpeg at test time, and what ffmpeg decodes from them.

#include "orvo_encode/video_reader.hpp"
#include "orvo_test_support/run.hpp"
#include "orvo_test_support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace orvo::encode::testing {

using orvo::test_support::TempDir;
using Args = std::vector<std::string>;

// Runs ffmpeg quietly with the given arguments; true on success.
inline bool ffmpeg(const Args& args) {
    Args argv{"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y"};
    argv.insert(argv.end(), args.begin(), args.end());
    const auto r = orvo::test_support::run(argv, orvo::test_support::Stderr::join);
    if (r.status != 0) ADD_FAILURE() << orvo::test_support::command_line(argv) << "\n" << r.out;
    return r.status == 0;
}

// The arguments of both lists, the first list's before the second's.
inline Args operator+(Args a, const Args& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A test picture movie encoded with x264: size, frame count, rate and further options.
inline std::filesystem::path make_movie(const TempDir& dir, const std::string& name, const std::string& size,
                                        int frames, int rate, const Args& options) {
    const auto path = dir / name;
    ffmpeg(Args{"-f", "lavfi", "-i", "testsrc2=size=" + size + ":rate=" + std::to_string(rate), "-frames:v",
                std::to_string(frames), "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"} +
           options + Args{path.string()});
    return path;
}

// The threads of this process, as the kernel lists them.
inline std::size_t thread_count() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task")) ++n;
    return n;
}

// Waits, within a generous bound, until the process has `want` threads (the kernel drops the
// entry of a joined thread a moment after the join returns); gives the last count seen.
inline std::size_t settle_threads(std::size_t want) {
    std::size_t n = thread_count();
    for (int i = 0; i < 1000 && n != want; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        n = thread_count();
    }
    return n;
}

inline std::vector<std::uint8_t> read_bytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline std::unique_ptr<video::ByteSource> file_source(const std::filesystem::path& p) {
    auto f = plenk::media::source::FileSource::open(p);
    EXPECT_TRUE(f.has_value()) << p;
    return std::make_unique<plenk::media::source::FileSource>(std::move(*f));
}

inline Tick movie_length(const std::filesystem::path& p) {
    auto file = plenk::media::source::FileReader::open(p);
    EXPECT_TRUE(file.has_value());
    auto d = video::media_duration(std::move(*file));
    EXPECT_TRUE(d.has_value()) << d.error().message();
    return d.value_or(Tick{0});
}

inline std::expected<video::VideoReader, MovieError> open_movie(const std::filesystem::path& p) {
    return video::VideoReader::from_source(file_source(p), movie_length(p));
}

}  // namespace orvo::encode::testing
