#pragma once
// Test driver for orvo-camera: the program started with its standard input a pipe (or a
// socket end of the test's), standard output and error read as they come, commands
// written at chosen moments, and the first decoded picture of a movie read back through
// ffmpeg.

#include "orvo_platform/audio_input.hpp"
#include "orvo_platform/camera.hpp"
#include "orvo_platform/process.hpp"
#include "orvo_test_support/run.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace orvo::camera_helper::testing {

inline std::string helper_program() { return ORVO_CAMERA; }

inline std::int64_t now_ns() { return platform::host_time_ns(); }

class HelperProcess {
public:
    // env: further "NAME=value" entries; stdin_fd: a socket end to use as standard input
    // (the test keeps its own end), else a pipe the driver writes.
    HelperProcess(const std::vector<std::string>& args, const std::vector<std::string>& env,
                  std::optional<int> stdin_fd = std::nullopt) {
        int out[2], err[2];
        EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
        EXPECT_EQ(::pipe2(err, O_CLOEXEC), 0);
        int child_in = -1;
        if (stdin_fd) {
            child_in = *stdin_fd;
        } else {
            int in[2];
            EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
            child_in = in[0];
            input_ = in[1];
            own_child_in_ = in[0];
        }
        platform::SpawnRequest request;
        request.program = helper_program();
        request.args = args;
        request.env = env;
        request.in = platform::Stdio::descriptor(child_in);
        request.out = platform::Stdio::descriptor(out[1]);
        request.err = platform::Stdio::descriptor(err[1]);
        started_ = std::chrono::steady_clock::now();
        auto child = platform::spawn(request);
        EXPECT_TRUE(child.has_value());
        if (child) child_.emplace(std::move(*child));
        ::close(out[1]);
        ::close(err[1]);
        if (own_child_in_ >= 0) ::close(own_child_in_);
        out_ = out[0];
        err_ = err[0];
    }
    ~HelperProcess() {
        close_input();
        if (child_) child_->kill();
        ::close(out_);
        ::close(err_);
    }
    HelperProcess(const HelperProcess&) = delete;
    HelperProcess& operator=(const HelperProcess&) = delete;

    void write(const std::string& text) {
        ASSERT_GE(input_, 0);
        ASSERT_EQ(::write(input_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    void close_input() {
        if (input_ >= 0) ::close(input_);
        input_ = -1;
    }

    // The next line of standard output within the time, without its line feed.
    std::optional<std::string> line(std::chrono::milliseconds limit = std::chrono::milliseconds(10'000)) {
        const auto until = std::chrono::steady_clock::now() + limit;
        for (;;) {
            if (auto end = out_text_.find('\n'); end != std::string::npos) {
                std::string l = out_text_.substr(0, end);
                out_text_.erase(0, end + 1);
                return l;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !read_some(out_, out_text_, static_cast<int>(left.count()))) return std::nullopt;
        }
    }

    struct Result {
        int status = -1;
        std::string out, err;  // what was not read as lines yet
        double seconds = 0;    // from the start to the exit
    };
    // Waits for the exit (killing the program after the limit) and collects the rest.
    Result finish(std::chrono::milliseconds limit = std::chrono::milliseconds(20'000)) {
        Result r;
        auto status = child_->wait_for(limit, std::chrono::milliseconds(5));
        r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
        if (!status || !*status) {
            ADD_FAILURE() << "orvo-camera did not end in time";
            child_->kill();
        } else {
            r.status = (*status)->signal ? -(*status)->signal : (*status)->code;
        }
        while (read_some(out_, out_text_, 0)) {
        }
        while (read_some(err_, err_text_, 0)) {
        }
        r.out = out_text_;
        r.err = err_text_;
        return r;
    }

private:
    static bool read_some(int fd, std::string& into, int timeout_ms) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, timeout_ms) <= 0) return false;
        char chunk[4096];
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n <= 0) return false;
        into.append(chunk, static_cast<std::size_t>(n));
        return true;
    }

    std::optional<platform::Child> child_;
    int input_ = -1, own_child_in_ = -1, out_ = -1, err_ = -1;
    std::string out_text_, err_text_;
    std::chrono::steady_clock::time_point started_;
};

// The first decoded picture's barcodes.
inline std::optional<platform::PatternStamp> first_stamp(const std::string& movie) {
    const auto frame = test_support::run(
        {"ffmpeg", "-v", "error", "-i", movie, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "gray", "-"});
    if (!frame.ok() || frame.out.size() != 640u * 480u) return std::nullopt;
    return platform::read_pattern_stamp(reinterpret_cast<const std::uint8_t*>(frame.out.data()), 640, 640, 480);
}

struct MovieFacts {
    std::string codec;
    int width = 0, height = 0, has_b_frames = -1;
    double duration = 0;
    double bit_rate = 0;
    int frames = 0;
};

inline MovieFacts probe(const std::string& movie) {
    MovieFacts f;
    const auto r = test_support::run({"ffprobe", "-v", "error", "-select_streams", "v:0", "-count_packets",
                                      "-show_entries", "stream=codec_name,width,height,has_b_frames,duration,bit_rate,nb_read_packets",
                                      "-of", "default=noprint_wrappers=1", movie});
    for (const auto& [key, value] : test_support::key_values(r.out)) {
        if (value == "N/A") continue;
        if (key == "codec_name") f.codec = value;
        else if (key == "width") f.width = std::stoi(value);
        else if (key == "height") f.height = std::stoi(value);
        else if (key == "has_b_frames") f.has_b_frames = std::stoi(value);
        else if (key == "duration") f.duration = std::stod(value);
        else if (key == "bit_rate") f.bit_rate = std::stod(value);
        else if (key == "nb_read_packets") f.frames = std::stoi(value);
    }
    return f;
}

}  // namespace orvo::camera_helper::testing
