// orvo-sample-media: makes the media of the editor's sample project into a
// folder: screen.mp4 (a drawn desktop with a window and a button, the pointer
// moving along the sample's telemetry and pressing the button at 1 s),
// camera.mp4 (a small picture of a head and shoulders that sways) and
// practice.wav (an arpeggio), with our H.264 encoder, MP4 writer and WAV writer.

#include "orvo_ui/sample/sample.hpp"

#include "orvo_core/unique_fd.hpp"
#include "orvo_encode/wav_writer.hpp"
#include "orvo_time/tick.hpp"

#include "rgba_movie.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

namespace sample = orvo::ui::sample;

struct Rgb {
    std::uint8_t r, g, b;
};

class Canvas {
public:
    Canvas(std::uint32_t w, std::uint32_t h) : w_(w), h_(h), rgba_(std::size_t(w) * h * 4, 255) {}
    void fill(int x, int y, int w, int h, Rgb c) {
        const int x0 = std::max(0, x), y0 = std::max(0, y);
        const int x1 = std::min<int>(static_cast<int>(w_), x + w), y1 = std::min<int>(static_cast<int>(h_), y + h);
        for (int py = y0; py < y1; ++py) {
            for (int px = x0; px < x1; ++px) put(px, py, c);
        }
    }
    // Inside the test: the pixels where inside(px, py) holds, within the box.
    void fill_where(int x, int y, int w, int h, Rgb c, const std::function<bool(double, double)>& inside) {
        for (int py = std::max(0, y); py < std::min<int>(static_cast<int>(h_), y + h); ++py) {
            for (int px = std::max(0, x); px < std::min<int>(static_cast<int>(w_), x + w); ++px) {
                if (inside(px + 0.5, py + 0.5)) put(px, py, c);
            }
        }
    }
    const std::vector<std::uint8_t>& rgba() const { return rgba_; }

private:
    void put(int x, int y, Rgb c) {
        std::uint8_t* p = &rgba_[(std::size_t(y) * w_ + x) * 4];
        p[0] = c.r;
        p[1] = c.g;
        p[2] = c.b;
        p[3] = 255;
    }
    std::uint32_t w_, h_;
    std::vector<std::uint8_t> rgba_;
};

// The pointer's normalized position at source time t (ticks): between the
// telemetry's moves, linearly; after the last, where it stopped.
std::pair<double, double> pointer_at(std::int64_t t) {
    const auto& m = sample::kMoves;
    if (t <= m.front().at) return {m.front().x, m.front().y};
    for (std::size_t i = 1; i < m.size(); ++i) {
        if (t <= m[i].at) {
            const double f = double(t - m[i - 1].at) / double(m[i].at - m[i - 1].at);
            return {m[i - 1].x + (m[i].x - m[i - 1].x) * f, m[i - 1].y + (m[i].y - m[i - 1].y) * f};
        }
    }
    return {m.back().x, m.back().y};
}

void draw_screen(Canvas& c, std::int64_t t) {
    constexpr int W = sample::kScreenWidth, H = sample::kScreenHeight;
    c.fill(0, 0, W, H, {38, 52, 74});
    c.fill(0, 0, W, 36, {22, 26, 34});  // the top bar
    // A window with a title bar, two text lines and the button the pointer presses.
    c.fill(420, 220, 1240, 640, {245, 246, 248});
    c.fill(420, 220, 1240, 52, {226, 229, 235});
    for (int i = 0; i < 3; ++i) c.fill(444 + i * 30, 238, 16, 16, Rgb{std::uint8_t(200 - i * 40), 90, 80});
    c.fill(480, 330, 640, 22, {190, 196, 206});
    c.fill(480, 372, 460, 22, {208, 212, 220});
    const bool pressed = t >= sample::kClick.at && t < sample::kClick.at + sample::kSecond / 5;
    const int bx = static_cast<int>(sample::kClick.x * W) - 110, by = static_cast<int>(sample::kClick.y * H) - 32;
    c.fill(bx, by, 220, 64, pressed ? Rgb{150, 48, 32} : Rgb{196, 62, 41});
    // After the press the window shows what changed.
    if (t >= sample::kClick.at) c.fill(480, 560, 880, 200, {232, 240, 250});
    // The pointer: an arrow whose tip is at the telemetry's position.
    const auto [nx, ny] = pointer_at(t);
    const double px = nx * W, py = ny * H;
    c.fill_where(static_cast<int>(px) - 2, static_cast<int>(py) - 2, 30, 44, {255, 255, 255}, [&](double x, double y) {
        const double dx = x - px, dy = y - py;
        return dy >= -1.5 && dx >= -1.5 && dx <= dy * 0.62 + 1.5 && dy <= 38;
    });
    c.fill_where(static_cast<int>(px), static_cast<int>(py), 26, 40, {10, 10, 12}, [&](double x, double y) {
        const double dx = x - px, dy = y - py;
        return dy >= 0 && dx >= 0 && dx <= dy * 0.62 && dy <= 36;
    });
}

void draw_camera(Canvas& c, std::uint32_t frame) {
    constexpr int S = sample::kCameraSide;
    const double sway = 8 * std::sin(2 * std::numbers::pi * frame / double(sample::kCameraFrames));
    c.fill(0, 0, S, S, {70, 88, 104});
    const double cx = S / 2.0 + sway;
    c.fill_where(0, 0, S, S, {44, 62, 96}, [&](double x, double y) {  // shoulders
        const double dx = (x - cx) / 62, dy = (y - S) / 48;
        return dx * dx + dy * dy <= 1;
    });
    c.fill_where(0, 0, S, S, {226, 186, 160}, [&](double x, double y) {  // head
        const double dx = (x - cx) / 30, dy = (y - 70) / 36;
        return dx * dx + dy * dy <= 1;
    });
    c.fill_where(0, 0, S, S, {60, 40, 30}, [&](double x, double y) {  // hair
        const double dx = (x - cx) / 32, dy = (y - 52) / 22;
        return dx * dx + dy * dy <= 1 && y < 58;
    });
}

std::expected<void, std::string> write_movie(const std::filesystem::path& path, std::uint32_t width,
                                             std::uint32_t height, std::uint32_t fps, std::uint32_t frames,
                                             const std::function<void(Canvas&, std::uint32_t)>& draw) {
    Canvas canvas(width, height);
    return plenk::tools::write_rgba_movie(path, {width, height, fps, frames, 24, 2}, [&](std::uint32_t i) {
        draw(canvas, i);
        return std::span<const std::uint8_t>(canvas.rgba());
    });
}

// C, E, G, C an octave up, a quarter of a second each, with a short attack
// and a decay, three times round.
std::vector<std::int16_t> arpeggio() {
    constexpr std::array<double, 4> kNotes{261.63, 329.63, 392.00, 523.25};
    constexpr std::uint32_t kNote = sample::kSoundRate / 4;
    std::vector<std::int16_t> out(sample::kSoundSamples);
    for (std::uint32_t i = 0; i < out.size(); ++i) {
        const double f = kNotes[(i / kNote) % kNotes.size()];
        const double s = double(i % kNote) / sample::kSoundRate;
        const double envelope = std::min(1.0, s / 0.01) * std::exp(-6.0 * s);
        const double v = 0.35 * envelope * std::sin(2 * std::numbers::pi * f * double(i) / sample::kSoundRate);
        out[i] = static_cast<std::int16_t>(std::lround(v * 32767));
    }
    return out;
}

std::expected<void, std::string> write_sound(const std::filesystem::path& path) {
    orvo::core::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (fd.get() < 0) return std::unexpected("cannot create " + path.string());
    auto wav = orvo::encode::audio::WavWriter::create(fd.get(), sample::kSoundRate, 1);
    if (!wav) return std::unexpected("cannot write " + path.string());
    const std::vector<std::int16_t> samples = arpeggio();
    if (!wav->write(samples) || !wav->finish()) return std::unexpected("cannot write " + path.string());
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: orvo-sample-media FOLDER\n");
        return 2;
    }
    const std::filesystem::path out = argv[1];
    std::error_code ec;
    std::filesystem::create_directories(out, ec);
    const auto screen = write_movie(out / "screen.mp4", sample::kScreenWidth, sample::kScreenHeight,
                                    sample::kScreenFps, sample::kScreenFrames, [](Canvas& c, std::uint32_t i) {
                                        draw_screen(c, orvo::Tick::from_units(i, sample::kScreenFps).value);
                                    });
    const auto camera = screen ? write_movie(out / "camera.mp4", sample::kCameraSide, sample::kCameraSide,
                                             sample::kCameraFps, sample::kCameraFrames, draw_camera)
                               : screen;
    const auto sound = camera ? write_sound(out / "practice.wav") : camera;
    if (!sound) {
        std::fprintf(stderr, "orvo-sample-media: %s\n", sound.error().c_str());
        return 1;
    }
    return 0;
}
