// The self view over a socket pair: the frames the program sends, with readers that keep
// reading, stop reading, or close.

#include "helper_process.hpp"

#include "orvo_test_support/temp_dir.hpp"

#include <thread>

#include <sys/socket.h>

namespace {

using namespace orvo::camera_helper;
using namespace orvo::camera_helper::testing;
using orvo::test_support::TempDir;

const std::string kSimulated = "ORVO_SIMULATED_DEVICES=1";

struct SocketPair {
    int engine = -1, child = -1;
    SocketPair() {
        int fds[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        engine = fds[0];
        child = fds[1];
    }
    ~SocketPair() {
        close_engine();
        if (child >= 0) ::close(child);
    }
    void close_engine() {
        if (engine >= 0) ::close(engine);
        engine = -1;
    }
    bool read_exactly(std::uint8_t* into, std::size_t size) {
        while (size > 0) {
            const ssize_t n = ::read(engine, into, size);
            if (n <= 0) return false;
            into += n;
            size -= static_cast<std::size_t>(n);
        }
        return true;
    }
    // One frame: its size and its pixels.
    bool frame(std::uint32_t& w, std::uint32_t& h, std::vector<std::uint8_t>& rgba) {
        std::uint8_t header[4];
        if (!read_exactly(header, 4)) return false;
        w = header[0] | header[1] << 8;
        h = header[2] | header[3] << 8;
        rgba.resize(std::size_t{w} * h * 4);
        return read_exactly(rgba.data(), rgba.size());
    }
};

TEST(SelfViewSocket, SimulatedFramesUnscaledAtLeastNinetyMillisecondsApart) {
    SocketPair pair;
    HelperProcess helper({"--self-view"}, {kSimulated}, pair.child);
    std::vector<std::int64_t> times;
    for (int i = 0; i < 8; ++i) {
        std::uint32_t w = 0, h = 0;
        std::vector<std::uint8_t> rgba;
        ASSERT_TRUE(pair.frame(w, h, rgba));
        ASSERT_EQ(w, 640u);
        ASSERT_EQ(h, 480u);
        // The barcodes are black and white: the red channel reads as their luma.
        std::vector<std::uint8_t> luma(640 * 480);
        for (std::size_t p = 0; p < luma.size(); ++p) luma[p] = static_cast<std::uint8_t>(16 + rgba[p * 4] * 219 / 255);
        const auto stamp = orvo::platform::read_pattern_stamp(luma.data(), 640, 640, 480);
        ASSERT_TRUE(stamp.has_value());
        times.push_back(stamp->host_time_ns);
    }
    for (std::size_t i = 1; i < times.size(); ++i) EXPECT_GE(times[i] - times[i - 1], 90'000'000) << i;
    // The engine closing its end is the end of input: the helper ends with 0.
    pair.close_engine();
    EXPECT_EQ(helper.finish().status, 0);
}

TEST(SelfViewSocket, ReaderThatStopsReadingLeavesTheMovieCorrect) {
    TempDir dir;
    SocketPair pair;
    HelperProcess helper({"--with-self-view", dir.file("webcam.mp4")}, {kSimulated}, pair.child);
    ASSERT_EQ(helper.line(), "ready");
    const std::int64_t start = now_ns();
    const std::string begin = "start " + std::to_string(start) + "\n";
    ASSERT_EQ(::send(pair.engine, begin.data(), begin.size(), 0), static_cast<ssize_t>(begin.size()));
    // Nothing is read: the socket fills up within a few frames and the self view's send blocks.
    std::this_thread::sleep_for(std::chrono::milliseconds(3000));
    const std::int64_t stop = now_ns();
    const std::string end = "stop " + std::to_string(stop) + "\n";
    ASSERT_EQ(::send(pair.engine, end.data(), end.size(), 0), static_cast<ssize_t>(end.size()));
    const auto r = helper.finish();
    ASSERT_EQ(r.status, 0) << r.err;
    const std::int64_t first = std::stoll(r.out);
    const MovieFacts m = probe(dir.file("webcam.mp4"));
    EXPECT_NEAR(m.duration, static_cast<double>(stop - first) / 1e9, 0.001);
    EXPECT_LE(m.frames, 92);
    EXPECT_GE(m.frames, 60);
    const auto stamp = first_stamp(dir.file("webcam.mp4"));
    ASSERT_TRUE(stamp.has_value());
    EXPECT_EQ(stamp->host_time_ns, first);
}

TEST(SelfViewSocket, ReaderThatClosesNeverKillsTheHelper) {
    TempDir dir;
    SocketPair pair;
    HelperProcess helper({"--with-self-view", dir.file("webcam.mp4")}, {kSimulated}, pair.child);
    ASSERT_EQ(helper.line(), "ready");
    const std::string begin = "start " + std::to_string(now_ns()) + "\n";
    ASSERT_EQ(::send(pair.engine, begin.data(), begin.size(), 0), static_cast<ssize_t>(begin.size()));
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    // The test's end goes away while frames are still being sent: writes fail, no signal.
    pair.close_engine();
    ::close(pair.child);
    pair.child = -1;
    const auto r = helper.finish();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_GT(std::stoll(r.out), 0);
    EXPECT_GT(probe(dir.file("webcam.mp4")).frames, 10);
}

}  // namespace
