// orvo-make-sample: makes a small project from scratch in a new folder. The
// screen movie is drawn here (a window sliding in, text typed into a field, a
// list scrolled, a button pressed) and encoded with our H.264 encoder; the
// telemetry records the pointer moving to each place, the clicks, the typing and
// the scrolling; the zoom keyframes come from the automatic zoom planner and are
// saved with the project's own checked save. As in a real take, the movie holds
// no system pointer: the compositor draws it from the telemetry.

#include "orvo_core/atomic_file.hpp"
#include "orvo_core/dir_handle.hpp"
#include "orvo_core/manifest.hpp"
#include "orvo_core/telemetry.hpp"
#include "orvo_core/timeline/project.hpp"
#include "orvo_encode/yuv.hpp"
#include "orvo_time/tick.hpp"
#include "plenk_media/mux.hpp"
#include "plenk_video/h264/encoder.hpp"

#include "rgba_movie.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace {

namespace enc = plenk::video::encode;
using orvo::Tick;
using orvo::core::Event;
using orvo::core::EventKind;

constexpr std::uint32_t kWidth = 960, kHeight = 540, kFps = 30;
constexpr std::uint32_t kFrames = 8 * kFps;
constexpr std::string_view kTyped = "Hello from OrvoPlenk";

// The story of the movie, in seconds.
constexpr double kWindowIn = 1.2;            // the window has slid into place
constexpr double kFieldClick = 1.5;          // click into the text field
constexpr double kTypeStart = 1.8, kTypeStep = 0.11;
constexpr double kListClick = 4.6;           // click into the list
constexpr double kScrollStart = 5.0, kScrollEnd = 6.8;
constexpr double kButtonClick = 7.4;         // click on the button
constexpr int kScrollPixelsPerSecond = 90;

struct Rgb {
    std::uint8_t r, g, b;
};

struct Rect {
    int x, y, w, h;
    bool contains(int px, int py) const { return px >= x && py >= y && px < x + w && py < y + h; }
};

struct PointPx {
    double x, y;
};

double smooth(double a) {
    const double t = std::clamp(a, 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

PointPx lerp(PointPx a, PointPx b, double f) { return {a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f}; }

// Where the window stands at time t: it slides in from the left.
Rect window_at(double t) {
    const int rest_x = 140;
    const int x = static_cast<int>(std::lround(-620 + (rest_x + 620) * smooth(t / kWindowIn)));
    return Rect{x, 70, 680, 400};
}

// The parts of the window, at its resting place.
Rect text_field(const Rect& w) { return Rect{w.x + 30, w.y + 60, w.w - 60, 44}; }
Rect list_area(const Rect& w) { return Rect{w.x + 30, w.y + 130, w.w - 60, 200}; }
Rect button(const Rect& w) { return Rect{w.x + w.w - 150, w.y + w.h - 56, 120, 36}; }

PointPx centre(const Rect& r) { return {r.x + r.w / 2.0, r.y + r.h / 2.0}; }

std::size_t typed_at(double t) {
    if (t < kTypeStart) return 0;
    return std::min(kTyped.size(), static_cast<std::size_t>((t - kTypeStart) / kTypeStep) + 1);
}

int scrolled_at(double t) {
    const double s = std::clamp(t, kScrollStart, kScrollEnd) - kScrollStart;
    return static_cast<int>(std::lround(s * kScrollPixelsPerSecond));
}

// The caret after n typed characters, in pixels.
constexpr int kGlyphW = 12, kGlyphH = 20;
PointPx caret(const Rect& field, std::size_t n) {
    return {field.x + 10.0 + static_cast<double>(n) * kGlyphW, field.y + field.h / 2.0};
}

// The pointer's path: a few legs between the places it clicks.
PointPx pointer_at(double t) {
    const Rect w = window_at(kWindowIn);
    const PointPx start{820, 480};
    const PointPx field = centre(text_field(w));
    const PointPx list{centre(list_area(w)).x + 120, centre(list_area(w)).y};
    const PointPx press = centre(button(w));
    if (t < kFieldClick) return lerp(start, field, smooth((t - 0.3) / (kFieldClick - 0.3)));
    if (t < 4.2) return field;
    if (t < kListClick) return lerp(field, list, smooth((t - 4.2) / (kListClick - 4.2)));
    if (t < kScrollEnd) return list;
    if (t < kButtonClick) return lerp(list, press, smooth((t - kScrollEnd) / (kButtonClick - kScrollEnd)));
    return press;
}

class Canvas {
public:
    Canvas() : rgba_(std::size_t{kWidth} * kHeight * 4) {}

    void fill(const Rect& r, Rgb c) {
        const int x0 = std::max(r.x, 0), y0 = std::max(r.y, 0);
        const int x1 = std::min(r.x + r.w, static_cast<int>(kWidth)), y1 = std::min(r.y + r.h, static_cast<int>(kHeight));
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) put(x, y, c);
        }
    }
    void put(int x, int y, Rgb c) {
        if (x < 0 || y < 0 || x >= static_cast<int>(kWidth) || y >= static_cast<int>(kHeight)) return;
        std::uint8_t* p = &rgba_[(static_cast<std::size_t>(y) * kWidth + static_cast<std::size_t>(x)) * 4];
        p[0] = c.r;
        p[1] = c.g;
        p[2] = c.b;
        p[3] = 255;
    }
    const std::vector<std::uint8_t>& rgba() const { return rgba_; }

private:
    std::vector<std::uint8_t> rgba_;
};

// A made-up glyph: a 3 x 5 block pattern taken from the character's code, so
// that every letter looks different and a space is empty.
void glyph(Canvas& c, int x, int y, char ch, Rgb ink) {
    if (ch == ' ') return;
    const auto code = static_cast<std::uint32_t>(static_cast<unsigned char>(ch));
    const std::uint32_t bits = (code * 2654435761u) >> 17 | 0x4005u;
    for (int row = 0; row < 5; ++row) {
        for (int col = 0; col < 3; ++col) {
            if ((bits >> (row * 3 + col)) & 1u) c.fill(Rect{x + col * 3, y + row * 4, 3, 4}, ink);
        }
    }
}

void draw_frame(Canvas& c, double t) {
    // Desktop: a vertical gradient.
    for (std::uint32_t y = 0; y < kHeight; ++y) {
        const auto shade = static_cast<std::uint8_t>(40 + 60 * y / kHeight);
        c.fill(Rect{0, static_cast<int>(y), static_cast<int>(kWidth), 1}, Rgb{shade, static_cast<std::uint8_t>(shade + 20), 120});
    }
    const Rect w = window_at(t);
    c.fill(Rect{w.x + 6, w.y + 8, w.w, w.h}, Rgb{20, 24, 40});  // shadow
    c.fill(w, Rgb{246, 246, 248});
    c.fill(Rect{w.x, w.y, w.w, 32}, Rgb{210, 212, 220});  // title bar
    for (int i = 0; i < 3; ++i) c.fill(Rect{w.x + 12 + i * 20, w.y + 10, 12, 12}, Rgb{static_cast<std::uint8_t>(230 - 60 * i), 90, 80});

    const Rect field = text_field(w);
    c.fill(field, Rgb{120, 130, 160});
    c.fill(Rect{field.x + 2, field.y + 2, field.w - 4, field.h - 4}, Rgb{255, 255, 255});
    const std::size_t n = typed_at(t);
    for (std::size_t i = 0; i < n; ++i) {
        glyph(c, field.x + 10 + static_cast<int>(i) * kGlyphW, field.y + 12, kTyped[i], Rgb{30, 30, 40});
    }
    if (t >= kFieldClick && t < 4.2 && static_cast<int>(t * 2) % 2 == 0) {
        const PointPx at = caret(field, n);
        c.fill(Rect{static_cast<int>(at.x), field.y + 10, 2, kGlyphH + 4}, Rgb{30, 60, 200});
    }

    // The list: rows of made-up words, moved up by the scroll, cut to the area.
    const Rect list = list_area(w);
    c.fill(list, Rgb{232, 234, 240});
    const int offset = scrolled_at(t);
    constexpr int kRow = 28;
    for (int row = offset / kRow; row <= (offset + list.h) / kRow; ++row) {
        const int y = list.y + row * kRow - offset;
        const Rgb shade = row % 2 ? Rgb{222, 226, 236} : Rgb{240, 242, 248};
        for (int yy = std::max(y, list.y); yy < std::min(y + kRow, list.y + list.h); ++yy) {
            c.fill(Rect{list.x, yy, list.w, 1}, shade);
        }
        const int len = 8 + (row * 7) % 17;
        for (int k = 0; k < len; ++k) {
            const int gy = y + 4;
            if (gy < list.y || gy + kGlyphH > list.y + list.h) continue;
            glyph(c, list.x + 12 + k * kGlyphW, gy, static_cast<char>('a' + (row * 5 + k * 3) % 26), Rgb{60, 64, 90});
        }
    }

    const Rect b = button(w);
    const bool pressed = t >= kButtonClick && t < kButtonClick + 0.25;
    c.fill(b, pressed ? Rgb{20, 90, 200} : Rgb{40, 120, 240});
    for (int k = 0; k < 4; ++k) glyph(c, b.x + 36 + k * kGlyphW, b.y + 8, "Save"[k], Rgb{255, 255, 255});
}

Tick at_seconds(double s) { return Tick::from_seconds(s); }
orvo::core::Point normalised(PointPx p) { return {p.x / kWidth, p.y / kHeight}; }

Event event(EventKind kind, Tick at, PointPx where) {
    Event e;
    e.kind = kind;
    e.at = at;
    e.position = normalised(where);
    if (kind == EventKind::click) e.button = orvo::core::MouseButton::left;
    return e;
}

// The telemetry of the movie, in time order: the pointer every frame, then the
// clicks, key presses and scroll steps where the movie shows them. A click or
// key press one tick after a frame's move keeps the times apart.
std::vector<Event> telemetry() {
    std::vector<Event> events;
    for (std::uint32_t i = 0; i < kFrames; ++i) {
        const Tick at = Tick::from_units(i, kFps);
        events.push_back(event(EventKind::move, at, pointer_at(at.to_seconds())));
    }
    const Rect w = window_at(kWindowIn);
    for (double s : {kFieldClick, kListClick, kButtonClick}) {
        events.push_back(event(EventKind::click, at_seconds(s) + Tick{1}, pointer_at(s)));
    }
    for (std::size_t k = 0; k < kTyped.size(); ++k) {
        const double s = kTypeStart + static_cast<double>(k) * kTypeStep;
        events.push_back(event(EventKind::typing, at_seconds(s) + Tick{2}, caret(text_field(w), k + 1)));
    }
    for (double s = kScrollStart; s < kScrollEnd; s += 0.1) {
        events.push_back(event(EventKind::scroll, at_seconds(s) + Tick{3}, pointer_at(s)));
    }
    std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) { return a.at < b.at; });
    return events;
}

int fail(const std::string& message) {
    std::fprintf(stderr, "orvo-make-sample: %s\n", message.c_str());
    return 1;
}

std::expected<void, std::string> write_movie(const std::filesystem::path& path) {
    Canvas canvas;
    return plenk::tools::write_rgba_movie(path, {kWidth, kHeight, kFps, kFrames, 20, 4}, [&](std::uint32_t i) {
        draw_frame(canvas, Tick::from_units(i, kFps).to_seconds());
        return std::span<const std::uint8_t>(canvas.rgba());
    });
}

std::expected<std::string, std::string> telemetry_text() {
    std::string text;
    for (const Event& e : telemetry()) {
        if (auto ok = orvo::core::append_event(text, e); !ok) return std::unexpected("telemetry event refused");
        text += '\n';
    }
    return text;
}

}  // namespace

constexpr const char* kUsage =
    "usage: orvo-make-sample OUT_FOLDER\n"
    "Makes a new project folder (it must not exist yet) with a synthetic screen movie,\n"
    "its telemetry and automatically planned zoom keyframes.\n";

int main(int argc, char** argv) {
    const std::string_view first = argc == 2 ? std::string_view(argv[1]) : std::string_view();
    if (first == "--help" || first == "-h") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc != 2) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    // A mistyped option must not become a folder named after it.
    if (first.starts_with('-')) {
        std::fprintf(stderr, "orvo-make-sample: unknown option %s (write ./%s for a folder of that name)\n%s", argv[1],
                     argv[1], kUsage);
        return 2;
    }
    const std::filesystem::path out = argv[1];
    std::error_code ec;
    if (!std::filesystem::create_directory(out, ec) || ec) {
        return fail(out.string() + (ec ? ": " + ec.message() : ": already exists"));
    }

    // The movie and the telemetry first: until project.json is written last, the
    // folder is not a project that anything would load.
    if (auto ok = write_movie(out / "screen.mp4"); !ok) return fail(ok.error());
    auto folder = orvo::core::DirHandle::open(out.c_str());
    if (!folder) return fail(out.string() + ": " + folder.error().message());
    auto events = telemetry_text();
    if (!events) return fail(events.error());
    if (auto ok = orvo::core::write_file_atomically(folder->fd(), "telemetry.jsonl", *events, 0644); !ok) {
        return fail("telemetry.jsonl: " + ok.error().message());
    }

    orvo::core::Manifest manifest;
    manifest.duration = Tick::from_units(kFrames, kFps);
    manifest.screen = "screen.mp4";
    manifest.telemetry = "telemetry.jsonl";
    manifest.style.background_rgb = {24, 28, 36};
    manifest.style.corner_radius_px = 12;
    auto text = orvo::core::project_json_text(manifest);
    if (!text) return fail(text.error().to_string());
    if (auto ok = orvo::core::write_file_atomically(folder->fd(), orvo::core::kProjectFile, *text, 0644); !ok) {
        return fail("project.json: " + ok.error().message());
    }

    // Plan the zoom from the telemetry as the editor's automatic zoom does, and
    // save it through the checked save.
    using orvo::core::timeline::Project;
    auto project = Project::load(out.c_str());
    if (!project) return fail(project.error().to_string());
    if (auto ok = project->rebuild_auto_zoom(orvo::core::AutoZoomSettings{}); !ok) return fail(ok.error().to_string());
    if (project->manifest.zoom.empty()) return fail("the zoom planner made no keyframes");
    if (auto ok = project->save_manifest(out.c_str()); !ok) return fail(ok.error().to_string());

    auto again = Project::load(out.c_str());
    if (!again) return fail(again.error().to_string());
    std::size_t clicks = 0;
    for (const Event& e : *again->events) clicks += e.kind == EventKind::click;
    fmt::print("Made {} ({} frames of {}x{} at {} fps, {} telemetry events, {} clicks, {} zoom keyframes)\n",
               out.string(), kFrames, kWidth, kHeight, kFps, again->events->size(), clicks,
               again->manifest.zoom.size());
    return 0;
}
