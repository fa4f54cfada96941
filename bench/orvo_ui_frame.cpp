// Frame time of the editing screen: the editor itself (frame logic, the
// editing screen's drawing, the preview's compositor, ImGui's drawing, the
// GPU's finish and the swap) in a 1160 x 750 window on its own Xvfb, over a
// 2-hour project: a 5-fps screen movie made by ffmpeg, two hours of 60-Hz
// pointer telemetry with clicks, 400 scenes and 12,000 captions. 300 frames
// standing and 300 playing (the fixed clock moves a 60th of a second a
// frame); the median and p95 of each as ratios to the 16.7 ms budget, with
// the preview's frame composition timed on its own for comparison. Playing
// also reports the composite passes and the screen decodes and uploads of the
// GUI thread, and playing frames in turns with the preview composed at its
// shown size and at the canvas size (stretched by the toolkit, as the editor
// drew it before), to compare the two under one load.
//
//     orvo-ui-frame [FRAMES [FOLDER]]     (default 300 frames a case)
//
// ORVO_UI_FRAME_SHOTS=PREFIX writes the standing and the playing screen
// read back at full size to PREFIX-standing.png and PREFIX-playing.png, for
// comparing builds pixel by pixel. ORVO_UI_FRAME_COVERAGE=1 also prints the pixels the frame's draw lists
// shade, by list. ORVO_UI_FRAME_CONTEXT=egl or glx gives the window that kind of context
// instead of the editor's default, for comparing the two.
// Each case also prints the share of the window its frames drew again (all of it with
// ORVO_UI_FULL_REDRAW=1, which draws every frame whole).
//
// FOLDER keeps the project between runs: it is written there when it holds
// no project.json yet, and reused otherwise.

#include "editor_start.hpp"
#include "session_window.hpp"

#include "orvo_ui/shell/editor.hpp"
#include "orvo_ui/start.hpp"

#include "orvo_render/stage_clock.hpp"

#include "orvo_platform/file_dialog.hpp"
#include "orvo_test_support/gui_fixture.hpp"
#include "orvo_test_support/scoped_env.hpp"
#include "orvo_test_support/temp_dir.hpp"
#include "orvo_test_support/x11_fixture.hpp"

#include <epoxy/gl.h>
#include <imgui.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <fstream>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace orvo;
using namespace orvo::ui;

constexpr double kHours = 2 * 3600;
constexpr double kBudgetMs = 1000.0 / 60;

// Two hours of pointer moves at 60 Hz with a click every 2 s.
void telemetry(const std::filesystem::path& path) {
    std::ofstream out(path);
    const long events = long(kHours * 60);
    for (long i = 0; i < events; ++i) {
        const double at = double(i) / 60;
        const char* kind = i % 120 == 0 ? "click" : "move";
        out << bench_session::pointer_line(kind, at, long(i)) << '\n';
    }
}

struct Stats {
    double p50 = 0, p95 = 0;
};
Stats stats(const std::vector<double>& ms) { return {bench_session::percentile(ms, 0.5), bench_session::percentile(ms, 0.95)}; }

void report(const std::string& name, const std::vector<double>& ms) {
    const Stats s = stats(ms);
    std::printf("%-34s median %7.2f ms (%5.2f)   p95 %7.2f ms (%5.2f)\n", name.c_str(), s.p50, s.p50 / kBudgetMs, s.p95,
                s.p95 / kBudgetMs);
}

// The pixels the last frame's draw lists shade (triangles by their pixel centres, inside their
// clip rectangles), by list and in all, against the window's area: how much the screen draws
// over itself. Printed once, to see what the fragment work is spent on.
void coverage() {
    const ImDrawData* data = ImGui::GetDrawData();
    if (data == nullptr) return;
    const float sx = data->FramebufferScale.x, sy = data->FramebufferScale.y;
    const double window = double(data->DisplaySize.x * sx) * double(data->DisplaySize.y * sy);
    struct Row {
        std::string name;
        double pixels = 0;
        long triangles = 0;
        long empty = 0;  // triangles that cover no pixel centre
    };
    std::vector<Row> rows;
    double all = 0;
    for (int l = 0; l < data->CmdListsCount; ++l) {
        const ImDrawList* list = data->CmdLists[l];
        Row row{list->_OwnerName ? list->_OwnerName : "?", 0, 0, 0};
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            if (cmd.UserCallback != nullptr) continue;
            const float cx0 = (cmd.ClipRect.x - data->DisplayPos.x) * sx, cy0 = (cmd.ClipRect.y - data->DisplayPos.y) * sy;
            const float cx1 = (cmd.ClipRect.z - data->DisplayPos.x) * sx, cy1 = (cmd.ClipRect.w - data->DisplayPos.y) * sy;
            for (unsigned i = 0; i + 2 < cmd.ElemCount; i += 3) {
                ImVec2 p[3];
                for (int k = 0; k < 3; ++k) {
                    const ImVec2 v = list->VtxBuffer[int(list->IdxBuffer[int(cmd.IdxOffset + i + unsigned(k))] + cmd.VtxOffset)].pos;
                    p[k] = {(v.x - data->DisplayPos.x) * sx, (v.y - data->DisplayPos.y) * sy};
                }
                const float area = (p[1].x - p[0].x) * (p[2].y - p[0].y) - (p[2].x - p[0].x) * (p[1].y - p[0].y);
                if (area == 0) continue;
                const int x0 = std::max(int(std::floor(std::min({p[0].x, p[1].x, p[2].x}))), int(cx0));
                const int x1 = std::min(int(std::ceil(std::max({p[0].x, p[1].x, p[2].x}))), int(std::ceil(cx1)));
                const int y0 = std::max(int(std::floor(std::min({p[0].y, p[1].y, p[2].y}))), int(cy0));
                const int y1 = std::min(int(std::ceil(std::max({p[0].y, p[1].y, p[2].y}))), int(std::ceil(cy1)));
                long n = 0;
                for (int y = y0; y < y1; ++y)
                    for (int x = x0; x < x1; ++x) {
                        const float px = float(x) + 0.5f, py = float(y) + 0.5f;
                        bool in = true;
                        for (int k = 0; k < 3 && in; ++k) {
                            const ImVec2 a = p[k], b = p[(k + 1) % 3];
                            const float e = (b.x - a.x) * (py - a.y) - (b.y - a.y) * (px - a.x);
                            in = area > 0 ? e >= 0 : e <= 0;
                        }
                        n += in;
                    }
                row.pixels += double(n);
                ++row.triangles;
                row.empty += n == 0;
            }
        }
        all += row.pixels;
        rows.push_back(std::move(row));
    }
    std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.pixels > b.pixels; });
    std::printf("shaded pixels: %.2f windows in all (%.0f)\n", all / window, all);
    for (std::size_t i = 0; i < rows.size() && i < 12; ++i)
        std::printf("  %-40.40s %5.2f windows, %ld triangles (%ld of them on no pixel centre)\n", rows[i].name.c_str(),
                    rows[i].pixels / window, rows[i].triangles, rows[i].empty);
}

// The next frame read back, to PREFIX-NAME.png when ORVO_UI_FRAME_SHOTS names a prefix.
void shot(tk::Runtime& r, test_support::FixedClock& clock, const char* name) {
    const char* prefix = std::getenv("ORVO_UI_FRAME_SHOTS");
    if (prefix == nullptr) return;
    r.set_read_back(true);
    bench_session::timed_frame(r, clock);
    r.set_read_back(false);
    const std::string file = fmt::format("{}-{}.png", prefix, name);
    if (!test_support::write_png(file, r.last_frame())) std::fprintf(stderr, "could not write %s\n", file.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::max(10, std::atoi(argv[1])) : 300;
    // The editor of someone who closed the permission guide before: the editing screen without it on top.
    test_support::TempDir data;
    const auto server = bench_session::editor_start(data.path(), false);
    if (!server) return 1;

    test_support::TempDir dir;
    const auto folder = argc > 2 ? std::filesystem::path(argv[2]) : dir.path() / "Long.orvoplenk";
    std::filesystem::create_directories(folder);
    if (!std::filesystem::exists(folder / "project.json")) {
    std::fprintf(stderr, "writing the project...\n");
    if (!bench_session::run({"ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=5",
                             "-t", std::to_string(int(kHours)), "-c:v", "libx264", "-preset", "ultrafast", "-g", "50",
                             "-pix_fmt", "yuv420p", (folder / "screen.mp4").string()})) {
        std::fprintf(stderr, "ffmpeg could not make the movie\n");
        return 1;
    }
    telemetry(folder / "telemetry.jsonl");
    auto json = bench_session::scenes_and_captions(kHours).to_json(core::json::Layout::Pretty);
    if (!json) return 1;
    std::ofstream(folder / "project.json") << *json;
    }

    test_support::FixedClock clock;
    shell::Editor* editor = nullptr;
    tk::WindowOptions o = editor_window_options();
    o.inner_size = {1160, 750};
    o.min_inner_size.reset();
    o.persistence = false;
    if (const char* api = std::getenv("ORVO_UI_FRAME_CONTEXT"); api != nullptr) {
        if (std::string_view(api) == "glx") o.context_api = platform::WindowApi::Glx;
        if (std::string_view(api) == "egl") o.context_api = platform::WindowApi::Egl;
    }
    std::string adapter;
    auto created = tk::Runtime::create(
        o,
        [&](tk::CreationContext& cc) -> std::expected<std::unique_ptr<tk::App>, std::string> {
            adapter = cc.gpu ? cc.gpu->adapter() : std::string();
            shell::EditorServices services;
            services.dialog = std::make_unique<platform::ScriptedFileDialogStandIn>();
            auto e = shell::Editor::create(cc, std::move(services));
            if (!e) return std::unexpected(e.error().text());
            editor = e->get();
            return std::unique_ptr<tk::App>(std::move(*e));
        },
        clock.clock());
    if (!created) {
        std::fprintf(stderr, "window: %s\n", created.error().c_str());
        return 1;
    }
    tk::Runtime& r = **created;
    std::printf("window context: %s\n", adapter.c_str());
    if (auto opened = editor->open(folder); !opened) {
        std::fprintf(stderr, "open: %s\n", opened.error().text().c_str());
        return 1;
    }
    editor->tour.step = 0;
    clip::Clip& c = *editor->clip;
    // Pixels each timed frame drew again (the whole window with ORVO_UI_FULL_REDRAW=1).
    std::vector<long> redrawn;
    auto timed = [&] {
        const double ms = bench_session::timed_frame(r, clock);
        redrawn.push_back(r.redrawn_pixels());
        return ms;
    };
    // The mean share of the window the last `count` timed frames drew again, and how many drew nothing.
    auto drawn_again = [&](std::size_t count) {
        const tk::ViewportInfo& vp = r.context().viewport();
        const double area = double(vp.inner_size.x * vp.pixels_per_point) * double(vp.inner_size.y * vp.pixels_per_point);
        const std::size_t n = std::min(count, redrawn.size());
        double sum = 0;
        std::size_t none = 0;
        for (std::size_t i = redrawn.size() - n; i < redrawn.size(); ++i) {
            sum += double(redrawn[i]);
            none += redrawn[i] == 0;
        }
        std::printf("  window drawn again: %.3f of it on average, nothing in %zu of %zu frames\n",
                    n > 0 && area > 0 ? sum / double(n) / area : 0.0, none, n);
    };

    // Filmstrips and waveforms settle first.
    for (int i = 0; i < 600 && (c.screen_strip.receiving() || i < 60); ++i) {
        timed();
        if (c.screen_strip.receiving()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    c.seek_output(c.project.manifest.edited_duration() / 3);
    for (int i = 0; i < 30; ++i) timed();

    std::vector<double> standing, no_inspector, playing, compose, gpu;
    std::fprintf(stderr, "measuring the standing frames...\n");
    for (int i = 0; i < frames; ++i) standing.push_back(timed());
    report("editing screen standing", standing);
    drawn_again(standing.size());
    shot(r, clock, "standing");
    if (std::getenv("ORVO_UI_FRAME_COVERAGE") != nullptr) coverage();
    // The same frames split: the interface's frame (logic, drawing, submission, swap) and the GPU's finish after it.
    std::vector<double> cpu;
    for (int i = 0; i < frames; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        r.poll();
        r.frame();
        const auto t1 = std::chrono::steady_clock::now();
        glFinish();
        const auto t2 = std::chrono::steady_clock::now();
        clock.advance(1.0 / 60);
        cpu.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        gpu.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
    }
    report("  of which the interface's frame", cpu);
    report("  of which the GPU's finish", gpu);
    editor->inspector_visible = false;
    for (int i = 0; i < 10; ++i) timed();
    for (int i = 0; i < frames; ++i) no_inspector.push_back(timed());
    report("standing, inspector closed", no_inspector);
    drawn_again(no_inspector.size());
    editor->inspector_visible = true;
    for (int i = 0; i < 10; ++i) timed();

    // Space once the screen takes it (on a loaded machine the first press can come before it does).
    for (int attempt = 0; attempt < 10 && !editor->playback.playing; ++attempt) {
        r.inject(tk::KeyEvent{tk::Key::Space, true, false, {}});
        r.inject(tk::KeyEvent{tk::Key::Space, false, false, {}});
        for (int i = 0; i < 3 && !editor->playback.playing; ++i) timed();
    }
    if (!editor->playback.playing) {
        std::fprintf(stderr, "Space did not start playback (status: %s)\n", editor->status.c_str());
        return 1;
    }
    const std::uint64_t passes_before = c.compositor().composite_passes();
    const std::uint64_t partial_before = c.compositor().partial_passes();
    render::stage_clock::start(true, false);
    for (int i = 0; i < frames; ++i) playing.push_back(timed());
    const render::stage_clock::Totals stages = render::stage_clock::totals();
    render::stage_clock::start(false, false);
    report("editing screen playing", playing);
    drawn_again(playing.size());
    std::printf("  composite passes while playing: %llu in %d frames (%llu of them in part), output %u x %u\n",
                static_cast<unsigned long long>(c.compositor().composite_passes() - passes_before), frames,
                static_cast<unsigned long long>(c.compositor().partial_passes() - partial_before),
                c.compositor().canvas_width(), c.compositor().canvas_height());
    std::printf("  on the GUI thread while playing: screen decodes %.1f ms, uploads %.1f ms in all\n",
                1e3 * stages.seconds(render::stage_clock::Stage::decode),
                1e3 * stages.seconds(render::stage_clock::Stage::upload));
    const std::pair shown{c.compositor().canvas_width(), c.compositor().canvas_height()};
    shot(r, clock, "playing");
    if (std::getenv("ORVO_UI_FRAME_COVERAGE") != nullptr) coverage();
    // The same playing frames in turns of 30 with the preview composed at the canvas size and
    // stretched by the toolkit (no shown size handed to the clip), against the shown size: both
    // under the same load. The first two frames of a turn (the compositor's new size) are left out.
    {
        std::vector<double> shown_size, canvas_size;
        for (int turn = 0; turn < std::max(2, frames / 15); ++turn) {
            const bool canvas = turn % 2 == 1;
            for (int i = 0; i < 30; ++i) {
                if (canvas) {
                    // Neither the size asked for nor the last frame's canvas reaches the next draw.
                    c.shown_pixels.reset();
                    editor->editor_geometry.canvas = {};
                }
                const double ms = timed();
                if (i >= 2) (canvas ? canvas_size : shown_size).push_back(ms);
            }
        }
        report("  playing, in turns: shown size", shown_size);
        report("  playing, in turns: canvas size", canvas_size);
    }
    editor->playback.stop();

    // The preview's composition alone, a new screen frame each time (a fifth of a second on), at
    // the canvas size and at the size the editing screen shows it at; then as playing composes
    // it, a 60th of a second on (a new screen frame every twelfth time, the pointer moved in
    // every one), at the shown size.
    const auto composed = [&](std::optional<std::pair<std::uint32_t, std::uint32_t>> size, int per_second = 5) {
        std::vector<double> ms;
        for (int i = 0; i < frames; ++i) {
            c.seek_output(c.playhead + Tick::from_units(1, per_second));
            c.shown_pixels = size;
            const auto t0 = std::chrono::steady_clock::now();
            (void)c.draw();
            glFinish();
            ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        }
        return ms;
    };
    compose = composed(std::nullopt);
    report(fmt::format("preview composition alone, {} x {}", c.canvas.first, c.canvas.second), compose);
    report(fmt::format("  the same at the shown {} x {}", shown.first, shown.second), composed(shown));
    const std::uint64_t passes_then = c.compositor().composite_passes(), partial_then = c.compositor().partial_passes();
    report("  a 60th of a second on each time", composed(shown, 60));
    std::printf("    composite passes: %llu, %llu of them in part\n",
                static_cast<unsigned long long>(c.compositor().composite_passes() - passes_then),
                static_cast<unsigned long long>(c.compositor().partial_passes() - partial_then));
    // The window without a project: header and home screen.
    if (auto home = editor->go(shell::Destination::home()); !home) return 1;
    std::vector<double> empty;
    for (int i = 0; i < 10; ++i) timed();
    for (int i = 0; i < frames; ++i) empty.push_back(timed());
    report("home screen (no project)", empty);
    drawn_again(empty.size());
    if (!editor->status.empty()) std::fprintf(stderr, "status: %s\n", editor->status.c_str());
    std::printf("ratios are to the %.1f ms budget of a frame at 60 Hz; goal: median at most 1.0\n", kBudgetMs);
    return 0;
}
