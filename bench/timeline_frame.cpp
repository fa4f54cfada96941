// Frame time of the timeline: a 2-hour project (800,000 telemetry events with
// 20,000 clicks, 400 scenes, 12,000 captions, 2,000 zoom keys, 64 elements,
// 8,192 ink strokes of 120,000 points, 3 cameras, 16 audio tracks over 4 WAV
// files) drawn by timeline::lanes in a window on its own Xvfb, at zoom 1, 32
// and 1024, standing, playing and while a drag on the ruler seeks in every
// frame, in the sequence view and then in the source lanes view; last, in the
// source view at zoom 1 and 32, while a drag of the trim's start handle trims
// in every frame (an edit per frame, one undo step). A frame is
// timed from its start to the GPU's finish (lanes, the edit bookkeeping,
// ImGui's drawing, glFinish); an empty frame of the same window is the
// baseline. Prints p50 and p99 of each as ratios to the 16.7 ms budget.
//
//     timeline_frame [FRAMES [CASE]]     (default 240 frames a case)
//
// CASE, when given, runs only the cases whose name holds it ("sequence zoom    1").
// Each line also gives the p50 of the lanes' own time (timeline::lanes and the
// edit bookkeeping, before ImGui renders), the p50 of the CPU time the whole
// process (its main thread and llvmpipe's) spends on a frame, the mean share of the
// window a frame drew again, and the last
// frame's vertices and draw commands. With ORVO_BENCH_SHOTS set to a folder, a picture of the
// screen after each case's standing frames goes there (<view>-zoom-<zoom>.png),
// to compare the pictures of two builds. With ORVO_BENCH_FRAMES set, each case's
// line is followed by one line per frame with its parts (see FrameParts).

#include "session_window.hpp"

#include "orvo_ui/clip/clip.hpp"
#include "orvo_ui/design/install.hpp"
#include "orvo_ui/timeline/lanes.hpp"
#include "orvo_ui/toolkit/runtime.hpp"

#include "orvo_core/manifest.hpp"
#include "orvo_core/timeline/project.hpp"
#include "orvo_platform/process.hpp"
#include "orvo_test_support/gui_fixture.hpp"
#include "orvo_test_support/temp_dir.hpp"
#include "orvo_test_support/x11_fixture.hpp"
#include "plenk_media/byte_source.hpp"

#include <epoxy/gl.h>
#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <sys/resource.h>

namespace {

using namespace orvo;
using namespace orvo::ui;

constexpr double kHours = 2 * 3600;
constexpr double kBudgetMs = 1000.0 / 60;

Tick sec(double s) { return Tick::from_seconds(s); }

using bench_session::run;

bool movie(const std::filesystem::path& path, const std::string& size, int seconds) {
    return run({"ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=" + size + ":rate=1", "-frames:v",
                std::to_string(seconds), "-c:v", "libx264", "-g", "60", "-pix_fmt", "yuv420p", path.string()});
}

bool wav(const std::filesystem::path& path, int seconds) {
    return run({"ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-t",
                std::to_string(seconds), "-ac", "2", "-c:a", "pcm_s16le", path.string()});
}

// Telemetry with short lines: 780,000 moves and 20,000 clicks over the two hours.
void telemetry(const std::filesystem::path& path) {
    std::ofstream out(path);
    const int events = 800'000, every_click = 40;
    for (int i = 0; i < events; ++i) {
        const double at = kHours * i / events;
        const char* kind = i % every_click == 0 ? "click" : "move";
        out << bench_session::pointer_line(kind, at, long(i)) << '\n';
    }
}

core::Manifest manifest() {
    core::Manifest m = bench_session::scenes_and_captions(kHours);
    for (int i = 0; i < 2'000; ++i) {
        core::ZoomKeyframe k;
        k.at = sec(kHours * i / 2'000 + 0.25);
        k.scale = 1 + (i % 4) * 0.5;
        m.zoom.push_back(k);
    }
    for (int i = 0; i < 64; ++i) {
        core::Graphic g;
        g.kind.value = core::GraphicKind::Rectangle{};
        g.range = {sec(kHours * i / 64), sec(kHours * i / 64 + 30)};
        g.a = {0.1, 0.1};
        g.b = {0.4, 0.4};
        g.stroke = 0.01f;
        m.graphics.push_back(g);
    }
    m.camera = core::CameraTrack{};
    m.camera->asset = "cam-0.mp4";
    m.camera->duration = sec(kHours);
    for (int i = 1; i < 3; ++i) {
        core::CameraClip clip;
        clip.track.asset = fmt::format("cam-{}.mp4", i);
        clip.track.duration = sec(kHours / 4);
        clip.track.at = sec(kHours * i / 4);
        m.camera_clips.push_back(clip);
    }
    for (int i = 0; i < 16; ++i) {
        core::AudioTrack a;
        a.asset = fmt::format("audio-{}.wav", i % 4);
        a.name = fmt::format("Track {}", i + 1);
        a.at = sec(kHours * i / 16);
        a.length = sec(60);
        a.source_length = sec(60);
        m.audio.push_back(a);
    }
    return m;
}

// 8,192 strokes, 120,000 points in all, as the manifest's "ink" list.
std::string ink_json() {
    std::string t = "\"ink\": [";
    const int strokes = 8'192, points = 120'000;
    int given = 0;
    for (int s = 0; s < strokes; ++s) {
        const int n = points / strokes + (s < points % strokes ? 1 : 0);
        const double start = (kHours - 5) * s / strokes;
        t += s ? ",\n" : "\n";
        t += "{\"tool\": \"pen\", \"color\": [255, 0, 0], \"points\": [";
        for (int p = 0; p < n; ++p)
            t += fmt::format("{}{{\"at\": {}, \"x\": 0.{:03}, \"y\": 0.{:03}}}", p ? ", " : "", sec(start + p * 0.01).value,
                             (p * 37) % 1000, (p * 53) % 1000);
        given += n;
        t += fmt::format("], \"released_at\": {}, \"end\": {}}}", sec(start + 0.5).value, sec(start + 1.9).value);
    }
    return t + "],\n";
}

double now_ms() { return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// The moments of one frame the host sees, in now_ms() time: its interface
// function's start, the start and end of timeline::lanes, the end of the edit
// bookkeeping and the interface function's end. (The window's clear colour is
// asked for after ImGui::Render, as the toolkit starts drawing: `drawing_at`.)
struct Marks {
    double ui = 0, lanes_start = 0, lanes = 0, bookkeeping = 0, ui_end = 0;
};

class Host final : public tk::App {
public:
    std::optional<clip::Clip> clip;
    bool empty = false;
    bool playing = false, seeked = false;
    bool go_to_start = false;  // for the next frame only
    std::string error;
    Marks marks;
    mutable double drawing_at = 0;
    void ui(tk::Context& ctx) override {
        marks = {};
        marks.ui = now_ms();
        marks.lanes_start = marks.lanes = marks.bookkeeping = marks.ui;
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("##timeline", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        if (!empty && clip) {
            tk::Ui ui = tk::Ui::in_window(ctx);
            ui.spacing().item_spacing = {4, 2};
            const float zoom0 = clip->zoom_factor;
            marks.lanes_start = now_ms();
            if (auto r = timeline::lanes(ui, *clip, playing, seeked, std::exchange(go_to_start, false), zoom0); !r)
                error = r.error().text();
            marks.lanes = now_ms();
            if (!ImGui::IsMouseDown(ImGuiMouseButton_Left)) clip->finish_edit(ctx.time());
            marks.bookkeeping = now_ms();
        }
        ImGui::End();
        marks.ui_end = now_ms();
    }
    std::array<float, 4> clear_color(const tk::Context& ctx) const override {
        drawing_at = now_ms();
        return tk::App::clear_color(ctx);
    }
};

// One timed frame taken apart (ORVO_BENCH_FRAMES=1 prints them), in ms: the
// window system's events, the toolkit's frame start (the window's size and
// place asked of the X server, input, fonts, NewFrame), the lanes, the edit
// bookkeeping (finish_edit), the rest of the interface function, ImGui::Render,
// the toolkit's drawing (what changed, the draw calls, the copy to the window)
// and glFinish. Besides: the process's CPU time, the X server's CPU time, the
// share of the window drawn again, the minor page faults and the involuntary
// and voluntary context switches of all the process's threads, the session's
// edits and the history's changes during the frame, and whether the font
// atlas was built again.
struct FrameParts {
    double total = 0, events = 0, start = 0, lanes = 0, bookkeeping = 0, rest = 0, render = 0, drawing = 0,
           finish = 0, cpu = 0, server = 0, drawn = 0;
    long faults = 0, preempted = 0, waits = 0;
    std::uint64_t edits = 0, history = 0;
    bool atlas = false;
};

struct Stats {
    double p50 = 0, p99 = 0;
};
Stats stats(const std::vector<double>& ms) { return {bench_session::percentile(ms, 0.5), bench_session::percentile(ms, 0.99)}; }

}  // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::max(10, std::atoi(argv[1])) : 240;
    const std::string only = argc > 2 ? argv[2] : "";
    const auto server = bench_session::own_display();
    if (!server) return 1;

    test_support::TempDir dir;
    std::fprintf(stderr, "writing the project...\n");
    if (!movie(dir.path() / "screen.mp4", "64x48", int(kHours)) || !movie(dir.path() / "cam-0.mp4", "32x24", int(kHours)) ||
        !movie(dir.path() / "cam-1.mp4", "32x24", int(kHours / 4)) || !movie(dir.path() / "cam-2.mp4", "32x24", int(kHours / 4))) {
        std::fprintf(stderr, "ffmpeg could not make the movies\n");
        return 1;
    }
    for (int i = 0; i < 4; ++i)
        if (!wav(dir.path() / fmt::format("audio-{}.wav", i), 60)) return 1;
    telemetry(dir.path() / "telemetry.jsonl");
    auto json = manifest().to_json(core::json::Layout::Pretty);
    if (!json) return 1;
    json->insert(json->find('{') + 1, "\n  " + ink_json());
    std::ofstream(dir.path() / "project.json") << *json;

    test_support::FixedClock clock;
    Host* host = nullptr;
    auto rt = bench_session::session_window("OrvoTimelineFrame", dir.path(), clock, host);
    if (!rt) {
        std::fprintf(stderr, "window: %s\n", rt.error().c_str());
        return 1;
    }
    tk::Runtime& r = **rt;
    clip::Clip& c = *host->clip;
    const Tick span = c.project.manifest.edited_duration();

    // Each timed frame taken apart; the CPU time of the whole process (its main
    // thread and llvmpipe's threads), which a loaded machine stretches less than
    // the frame's wall time, and the share of the window it drew again among them.
    std::vector<FrameParts> parts;
    const bool each_frame = std::getenv("ORVO_BENCH_FRAMES") != nullptr;
    auto process_cpu_ms = [] {
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
    };
    // The X server's CPU time so far (its main thread's, from the scheduler's account).
    const std::string server_stat = fmt::format("/proc/{}/schedstat", server->server_pid());
    auto server_cpu_ms = [&] {
        std::ifstream in(server_stat);
        double ns = 0;
        in >> ns;
        return ns / 1e6;
    };
    auto usage = [] {
        rusage u{};
        getrusage(RUSAGE_SELF, &u);
        return u;
    };
    // As bench_session::timed_frame, with the moments between its steps.
    auto timed_frame = [&] {
        FrameParts f;
        const rusage u0 = usage();
        const std::uint64_t revision0 = c.revision, history0 = c.history().generation();
        const void* atlas0 = ImGui::GetIO().Fonts->TexID;
        const double cpu0 = process_cpu_ms(), server0 = server_cpu_ms();
        const double t0 = now_ms();
        r.poll();
        const double polled = now_ms();
        r.frame();
        const double framed = now_ms();
        glFinish();
        const double finished = now_ms();
        clock.advance(1.0 / 60);
        f.cpu = process_cpu_ms() - cpu0;
        f.server = server_cpu_ms() - server0;
        const rusage u1 = usage();
        const Marks& m = host->marks;
        f.total = finished - t0;
        f.events = polled - t0;
        f.start = m.ui - polled;
        f.lanes = m.lanes - m.lanes_start;
        f.bookkeeping = m.bookkeeping - m.lanes;
        f.rest = (m.ui_end - m.ui) - f.lanes - f.bookkeeping;
        f.render = host->drawing_at - m.ui_end;
        f.drawing = framed - host->drawing_at;
        f.finish = finished - framed;
        const tk::ViewportInfo& vp = r.context().viewport();
        const double area = double(vp.inner_size.x * vp.pixels_per_point) * double(vp.inner_size.y * vp.pixels_per_point);
        f.drawn = area > 0 ? double(r.redrawn_pixels()) / area : 0.0;
        f.faults = u1.ru_minflt - u0.ru_minflt;
        f.preempted = u1.ru_nivcsw - u0.ru_nivcsw;
        f.waits = u1.ru_nvcsw - u0.ru_nvcsw;
        f.edits = c.revision - revision0;
        f.history = c.history().generation() - history0;
        f.atlas = ImGui::GetIO().Fonts->TexID != atlas0;
        parts.push_back(f);
        return f.total;
    };
    auto column = [](const std::vector<FrameParts>& frames, double FrameParts::*field) {
        std::vector<double> v;
        for (const FrameParts& f : frames) v.push_back(f.*field);
        return v;
    };
    auto report = [&](const std::string& name, const std::vector<FrameParts>& frames, bool with_lanes) {
        const std::vector<double> ms = column(frames, &FrameParts::total);
        std::vector<double> lanes;
        if (with_lanes)
            for (const FrameParts& f : frames) lanes.push_back(f.lanes + f.bookkeeping);
        const Stats s = stats(ms);
        double drawn_share = 0;
        for (const FrameParts& f : frames) drawn_share += f.drawn / double(std::max<std::size_t>(1, frames.size()));
        const ImDrawData* drawn = ImGui::GetDrawData();
        int commands = 0;
        for (int i = 0; drawn && i < drawn->CmdListsCount; ++i) commands += drawn->CmdLists[i]->CmdBuffer.Size;
        std::printf("%-28s p50 %7.2f ms (%5.2f)   p99 %7.2f ms (%5.2f)   lanes p50 %6.2f ms   cpu p50 %6.2f ms   drawn %4.2f   %7d vertices %5d commands\n",
                    name.c_str(), s.p50, s.p50 / kBudgetMs, s.p99, s.p99 / kBudgetMs, bench_session::percentile(lanes, 0.5),
                    bench_session::percentile(column(frames, &FrameParts::cpu), 0.5), drawn_share,
                    drawn ? drawn->TotalVtxCount : 0, commands);
        if (each_frame) {
            // Frames over 1.5 times the median are marked.
            std::printf("  frame   total  events  start  lanes  books   rest render drawing finish    cpu   xcpu drawn faults preempt waits edits hist atlas\n");
            for (std::size_t i = 0; i < frames.size(); ++i) {
                const FrameParts& f = frames[i];
                std::printf("%c %5zu %7.2f %7.2f %6.2f %6.2f %6.2f %6.2f %6.2f %7.2f %6.2f %6.2f %6.2f %5.3f %6ld %7ld %5ld %5llu %4llu %5s\n",
                            f.total > 1.5 * s.p50 ? '*' : ' ', i, f.total, f.events, f.start, f.lanes, f.bookkeeping, f.rest,
                            f.render, f.drawing, f.finish, f.cpu, f.server, f.drawn, f.faults, f.preempted, f.waits,
                            static_cast<unsigned long long>(f.edits), static_cast<unsigned long long>(f.history),
                            f.atlas ? "yes" : "no");
            }
        }
        std::fflush(stdout);
    };

    // A press at (x, y), then the timed frames, the pointer moving right by a point in each
    // (back by 400 after 399), then the release at release_x; the timed frames and the
    // release's frame.
    struct Drag {
        std::vector<FrameParts> frames;
        FrameParts release;
    };
    auto drag = [&](float x, float y, float release_x) {
        r.inject(tk::PointerMoved{{x, y}});
        timed_frame();
        r.inject(tk::ButtonEvent{{x, y}, tk::PointerButton::Primary, true, {}});
        timed_frame();
        parts.clear();
        for (int i = 0; i < frames; ++i) {
            r.inject(tk::PointerMoved{{x + float(i % 400), y}});
            timed_frame();
        }
        Drag d{std::exchange(parts, {}), {}};
        r.inject(tk::ButtonEvent{{release_x, y}, tk::PointerButton::Primary, false, {}});
        timed_frame();
        d.release = parts.back();
        parts.clear();
        return d;
    };

    host->empty = true;
    for (int i = 0; i < 30; ++i) timed_frame();
    parts.clear();
    for (int i = 0; i < frames; ++i) timed_frame();
    report("empty frame", std::exchange(parts, {}), false);
    host->empty = false;

    for (const bool source_view : {false, true}) {
        c.source_view = source_view;
        const char* view = source_view ? "source" : "sequence";
        // The drag runs along the ruler: the window's first row in the sequence view, below the source view's top space.
        const float drag_y = source_view ? 24 : 11;
        for (const float zoom : {1.0f, 32.0f, 1024.0f}) {
            if (!only.empty() && fmt::format("{} zoom {:4}", view, zoom).find(only) == std::string::npos) continue;
            c.seek_output(span / 2);
            c.zoom_factor = zoom;
            for (int i = 0; i < 30; ++i) timed_frame();  // the re-anchoring and the first layouts
            parts.clear();
            for (int i = 0; i < frames; ++i) timed_frame();
            const std::vector<FrameParts> standing = std::exchange(parts, {});
            if (const char* shots = std::getenv("ORVO_BENCH_SHOTS"))
                if (auto shot = test_support::RootShot::take(*server, fmt::format("{}/{}-zoom-{}.png", shots, view, zoom)); !shot)
                    std::fprintf(stderr, "picture: %s\n", shot.error().c_str());
            for (int i = 0; i < frames; ++i) {
                c.seek_output(c.playhead + Tick::from_units(1, 60));
                timed_frame();
            }
            const std::vector<FrameParts> playing = std::exchange(parts, {});
            // A drag along the ruler seeks in every frame.
            const float x0 = 300;
            const std::vector<FrameParts> dragging = drag(x0, drag_y, x0).frames;
            report(fmt::format("{} zoom {:4} standing", view, zoom), standing, true);
            report(fmt::format("{} zoom {:4} playing", view, zoom), playing, true);
            report(fmt::format("{} zoom {:4} dragging", view, zoom), dragging, true);
        }
    }
    // Last, as they change the session's selections: in the source view at zoom 1 and 32, a
    // drag of the trim's start handle trims in every frame. The view is scrolled to its start,
    // where the handle sits at the axis's left (154 points: the window's padding and the header
    // column) in the screen lane (38 to 72). (At zoom 1024 the recording's start lies left of
    // the view's start, which is the playhead at the first scene's start.) The drag must be one
    // undo step, whose undo gives back the manifest of before.
    c.source_view = true;
    for (const float zoom : {1.0f, 32.0f}) {
        if (!only.empty() && fmt::format("source zoom {:4}", zoom).find(only) == std::string::npos) continue;
        c.zoom_factor = zoom;
        c.seek_start();
        host->go_to_start = true;
        for (int i = 0; i < 30; ++i) timed_frame();
        const core::Manifest before = c.project.manifest;
        const std::size_t steps = c.history().undo_list().size();
        const float hx = 155;
        const Drag trimming = drag(hx, 55, hx + float((frames - 1) % 400));
        const bool one_step = c.history().undo_list().size() == std::min(steps + 1, clip::History::kLimit);
        if (auto undone = c.apply_history(false); !undone) host->error = undone.error().text();
        if (!one_step || !(c.project.manifest == before))
            host->error = fmt::format("the trim drag at zoom {} was not one undo step", zoom);
        report(fmt::format("source zoom {:4} trimming", zoom), trimming.frames, true);
        std::printf("  its release frame %7.2f ms, of which the commit %5.2f ms\n", trimming.release.total,
                    trimming.release.bookkeeping);
    }
    if (!host->error.empty()) {
        std::fprintf(stderr, "a view failed: %s\n", host->error.c_str());
        return 1;
    }
    std::printf("ratios are to the %.1f ms budget of a frame at 60 Hz; goal: p99 at most 1.0\n", kBudgetMs);
    return 0;
}
