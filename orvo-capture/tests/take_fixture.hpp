#pragma once
// Whole takes on Xvfb (2560 x 1440, openbox) with a private PulseAudio
// server, for test programs only: the two servers as GoogleTest
// environments, scene windows, one take with its options, and the movie read
// back with ffprobe and ffmpeg.

#include "orvo_capture/take.hpp"

#include "orvo_capture/catalog.hpp"
#include "orvo_core/timeline/project.hpp"
#include "orvo_platform/simulated_status.hpp"
#include "orvo_test_support/pulse_environment.hpp"
#include "orvo_test_support/run.hpp"
#include "orvo_test_support/scoped_env.hpp"
#include "orvo_test_support/temp_dir.hpp"
#include "orvo_test_support/x11_environment.hpp"
#include "orvo_test_support/x11_fixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <sstream>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

#include <sys/stat.h>

namespace orvo::capture::take_testing {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace ts = orvo::test_support;

inline ts::X11Server* server = nullptr;
inline ts::PulseServer* pulse = nullptr;

inline const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(
    new ts::SharedX11Server({.window_manager = true, .width = 2560, .height = 1440}, server, [] {
        auto first = take_snapshot();
        ASSERT_TRUE(first.has_value()) << first.error().to_string();
    }));

inline const auto* const kPulse = ::testing::AddGlobalTestEnvironment(new ts::SharedPulseServer(pulse));

inline std::string client(const std::string& program, const std::vector<std::string>& args) {
    auto out = server->client(program, args);
    EXPECT_TRUE(out.has_value()) << out.error();
    return out.value_or("");
}

inline ts::Scene start_scene(const std::vector<ts::SceneWindow>& windows, unsigned fps = 30) {
    auto scene = ts::Scene::start(*server, ORVO_X11_SCENE, windows, fps);
    if (!scene) throw std::runtime_error(scene.error());
    return std::move(*scene);
}

// Options without typing zoom (its takes have tests of their own).
inline Devices plain_options() {
    Devices d;
    d.typing_zoom = false;
    return d;
}

struct TakeRun {
    std::optional<TimeLeft> time_left = TimeLeft{1, 0};
    CaptureTarget target{CaptureTarget::MainDisplay{}};
    Devices options = plain_options();
    bool canceled = false;
};

inline ts::SceneWindow scene_window(std::string geometry, std::string title, std::string blocks = {}, bool animate = false) {
    ts::SceneWindow w;
    w.geometry = std::move(geometry);
    w.title = std::move(title);
    w.blocks = std::move(blocks);
    w.animate = animate;
    return w;
}

inline std::expected<Recording, Error> record(const fs::path& folder, const TakeRun& run) {
    std::atomic<bool> cancel{run.canceled};
    auto control = session::Control::create(0ns);
    return record_with_preview(folder, run.time_left, run.target, run.options, cancel, control, nullptr, std::nullopt);
}

inline std::set<std::string> entries(const fs::path& folder) {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.insert(e.path().filename().string());
    return out;
}

struct Probe {
    int width = 0, height = 0;
    std::string rate;
};
inline Probe probe(const fs::path& movie) {
    auto r = ts::run({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                      "stream=width,height,r_frame_rate", "-of", "default=noprint_wrappers=1", movie.string()},
                     ts::Stderr::join);
    EXPECT_TRUE(r.ok()) << r.out;
    Probe p;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("width=", 0) == 0) p.width = std::stoi(line.substr(6));
        if (line.rfind("height=", 0) == 0) p.height = std::stoi(line.substr(7));
        if (line.rfind("r_frame_rate=", 0) == 0) p.rate = line.substr(13);
    }
    return p;
}

// The movie's frame at `at_seconds` (the first by default) as RGB; empty when it cannot be had.
struct Picture {
    int width = 0, height = 0;
    std::string rgb;
    std::array<int, 3> at(int x, int y) const {
        const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3;
        return {static_cast<unsigned char>(rgb[i]), static_cast<unsigned char>(rgb[i + 1]),
                static_cast<unsigned char>(rgb[i + 2])};
    }
};
inline Picture picture(const fs::path& movie, double at_seconds = 0) {
    const Probe p = probe(movie);
    auto r = ts::run({"ffmpeg", "-v", "error", "-i", movie.string(), "-ss", std::to_string(at_seconds), "-frames:v", "1",
                      "-f", "rawvideo", "-pix_fmt", "rgb24", "-"},
                     ts::Stderr::discard);
    EXPECT_TRUE(r.ok());
    if (r.out.size() != static_cast<std::size_t>(p.width) * p.height * 3 || r.out.empty()) {
        ADD_FAILURE() << "no frame decoded from " << movie;
        return {};
    }
    return {p.width, p.height, std::move(r.out)};
}

inline bool near(std::array<int, 3> a, std::uint32_t rgb, int tolerance = 16) {
    const int want[3] = {static_cast<int>(rgb >> 16), static_cast<int>((rgb >> 8) & 0xFF), static_cast<int>(rgb & 0xFF)};
    for (int c = 0; c < 3; ++c)
        if (std::abs(a[c] - want[c]) > tolerance) return false;
    return true;
}

// How many pixels of the square around (x, y) are far from the colour.
inline int pixels_unlike(const Picture& p, int x, int y, int radius, std::uint32_t rgb) {
    int count = 0;
    for (int yy = std::max(0, y - radius); yy < std::min(p.height, y + radius); ++yy)
        for (int xx = std::max(0, x - radius); xx < std::min(p.width, x + radius); ++xx)
            if (!near(p.at(xx, yy), rgb, 40)) ++count;
    return count;
}

}  // namespace orvo::capture::take_testing
