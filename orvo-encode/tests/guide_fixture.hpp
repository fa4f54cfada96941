#pragma once
// Projects for the guide tests: a screen movie made by ffmpeg that shows another flat colour
// every second, a manifest with guide steps, and the pieces read back from a written page.

#include "orvo_encode/guide.hpp"

#include "movie_fixture.hpp"
#include "orvo_test_support/run.hpp"
#include "timeline_fixture.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace orvo::encode::guide::testing {

namespace fs = std::filesystem;
using core::testing::sec;
using encode::testing::Args;
using encode::testing::operator+;
using orvo::test_support::TempDir;
using Rgb = std::array<int, 3>;

// The colour of each second of the screen movie.
inline const std::vector<Rgb> kSeconds = {
    {200, 30, 30}, {30, 180, 60}, {40, 70, 200}, {220, 200, 40}, {120, 40, 180}, {230, 120, 20},
};

inline std::string hex(const Rgb& c) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%02X%02X%02X", c[0], c[1], c[2]);
    return text;
}

// A movie of `size` ("WxH") at 10 frames per second, second k in colour kSeconds[k % 6],
// `seconds` long.
inline void colour_movie(const fs::path& path, const std::string& size, int seconds) {
    Args inputs;
    std::string filter;
    for (int k = 0; k < seconds; ++k) {
        inputs = inputs + Args{"-f", "lavfi", "-i", "color=c=" + hex(kSeconds[k % kSeconds.size()]) + ":s=" + size + ":r=10:d=1"};
        filter += "[" + std::to_string(k) + "]";
    }
    filter += "concat=n=" + std::to_string(seconds) + ":v=1:a=0";
    encode::testing::ffmpeg(inputs + Args{"-filter_complex", filter, "-c:v", "libx264", "-preset", "ultrafast",
                                          "-pix_fmt", "yuv420p", "-g", "10", path.string()});
}

inline core::GuideStep step(double at, std::string title, std::string note = {}) {
    return core::GuideStep{sec(at), std::move(title), std::move(note)};
}

// The two steps of the main fixture over a 6 s colour movie: a cut (2-3 s) before the second,
// a note on the first, a blank title on the second.
inline void two_steps(core::Manifest& m) {
    m.removed = {core::Trim{sec(2), sec(3)}};
    m.steps = {step(1.5, "Open the \"File\" menu & <pick>", "Line one\nthe 'second' <line>"), step(4.5, "   ")};
}
inline constexpr const char* kTwoStepTitle = "Quick <tour> & \"more\"";

// A project folder with its screen movie, manifest and empty telemetry.
struct GuideProject {
    TempDir dir;
    core::Manifest manifest;

    // A `seconds` long project over a colour movie of `size`.
    explicit GuideProject(int seconds, const std::string& size = "96x64") {
        colour_movie(dir / "screen.mp4", size, seconds);
        manifest = core::testing::plain_manifest(seconds);
    }
    // The same over ffmpeg's test picture at `rate` frames per second.
    struct TestPicture {
        int rate = 1;
    };
    GuideProject(int seconds, const std::string& size, TestPicture picture) {
        encode::testing::make_movie(dir, "screen.mp4", size, seconds * picture.rate, picture.rate, {"-g", "10"});
        manifest = core::testing::plain_manifest(seconds);
    }

    // The project as saved now, loaded with its screen movie open.
    core::timeline::ProjectWithScreen load() const {
        dir.write("telemetry.jsonl", "");
        dir.write("project.json", manifest.to_json(core::json::Layout::Pretty).value());
        auto loaded = core::timeline::Project::load_with_screen(dir.path().c_str());
        if (!loaded) {
            ADD_FAILURE() << loaded.error().to_string();
            std::abort();
        }
        return std::move(*loaded);
    }

    std::expected<std::size_t, Error> guide(const fs::path& output, std::string_view title = "Guide",
                                            bool english = true, const Progress& progress = {}) const {
        auto loaded = load();
        const Progress report = progress ? progress : Progress([](std::uint8_t) -> std::expected<void, Error> { return {}; });
        return render_guide(loaded.project, std::move(loaded.screen), output, title, english, report);
    }
};

// The text between the first `open` and the next `close`.
inline std::string between(const std::string& text, const std::string& open, const std::string& close) {
    const auto start = text.find(open);
    if (start == std::string::npos) return {};
    const auto end = text.find(close, start + open.size());
    if (end == std::string::npos) return {};
    return text.substr(start + open.size(), end - start - open.size());
}

// The Base64 text of every embedded still, in page order.
inline std::vector<std::string> still_texts(const std::string& page) {
    std::vector<std::string> out;
    const std::string open = "src=\"data:image/jpeg;base64,";
    for (auto at = page.find(open); at != std::string::npos; at = page.find(open, at + 1)) {
        const auto start = at + open.size();
        out.push_back(page.substr(start, page.find('"', start) - start));
    }
    return out;
}

// A still decoded by the system's base64 into a JPEG file.
inline fs::path still_file(const TempDir& dir, const std::string& text, const std::string& name) {
    dir.write(name + ".b64", text);
    const auto decoded = orvo::test_support::run({"base64", "-d", dir.file(name + ".b64")});
    EXPECT_EQ(decoded.status, 0) << name;
    dir.write(name, decoded.out);
    return dir / name;
}

// What identify reads of a JPEG: "width height quality".
inline std::string size_and_quality(const fs::path& jpeg) {
    return orvo::test_support::run({"identify", "-format", "%w %h %Q", jpeg.string()}).out;
}

// The colour ImageMagick decodes at pixel x, y.
inline Rgb pixel(const fs::path& image, int x, int y) {
    const auto r = orvo::test_support::run(
        {"convert", image.string(), "-crop", "1x1+" + std::to_string(x) + "+" + std::to_string(y), "-depth", "8", "rgb:-"});
    EXPECT_EQ(r.out.size(), 3u) << image;
    if (r.out.size() != 3) return {-1, -1, -1};
    return {static_cast<unsigned char>(r.out[0]), static_cast<unsigned char>(r.out[1]),
            static_cast<unsigned char>(r.out[2])};
}

// Every pixel of an image as ImageMagick decodes it, 3 bytes each.
inline std::string rgb_pixels(const fs::path& image) {
    return orvo::test_support::run({"convert", image.string(), "-depth", "8", "rgb:-"}).out;
}

inline bool near(const Rgb& a, const Rgb& b, int tolerance) {
    for (int c = 0; c < 3; ++c) {
        if (std::abs(a[c] - b[c]) > tolerance) return false;
    }
    return true;
}

// Files whose name starts with ".tmp" in the folder.
inline std::vector<fs::path> temporaries(const fs::path& folder) {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(folder)) {
        if (e.path().filename().string().starts_with(".tmp")) out.push_back(e.path());
    }
    return out;
}

}  // namespace orvo::encode::guide::testing
