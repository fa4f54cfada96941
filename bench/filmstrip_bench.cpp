// Filmstrips of a long 1080p30 screen-like recording with a sync sample every
// 2 s, in one run: the strip's worker against decoding every frame with the
// same decoder and decoder threads (time ratio, goal at least 10), the
// worker's peak heap on a 1-minute and on the long movie (goal: within 10 % of
// each other), and the GUI frame time while the strip fills, drawn by
// timeline::lanes in a window on its own Xvfb (p99 as a ratio to 16.7 ms,
// goal at most 1.0).
//
//     filmstrip_bench [MINUTES [FOLDER]]     (default 10)
//
// FOLDER keeps the two movies and their projects between runs (they are written when missing);
// with ORVO_FILMSTRIP_BENCH_GUI_ONLY=1 only the GUI figure is measured.

#include "heap_peak.hpp"
#include "session_window.hpp"

#include "orvo_ui/clip/clip.hpp"
#include "orvo_ui/design/install.hpp"
#include "orvo_ui/filmstrip/filmstrip.hpp"
#include "orvo_ui/timeline/lanes.hpp"
#include "orvo_ui/toolkit/runtime.hpp"

#include "orvo_core/manifest.hpp"
#include "orvo_core/timeline/project.hpp"
#include "orvo_encode/video_reader.hpp"
#include "orvo_platform/process.hpp"
#include "orvo_test_support/gui_fixture.hpp"
#include "orvo_test_support/temp_dir.hpp"
#include "orvo_test_support/x11_fixture.hpp"
#include "plenk_media/byte_source.hpp"

#include <epoxy/gl.h>
#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace orvo;
using namespace orvo::ui;
using Clock = std::chrono::steady_clock;
constexpr double kBudgetMs = 1000.0 / 60;

double since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

using bench_session::run;

// A screen-like picture (a test pattern that scrolls slowly), 1080p30, a sync sample every 60 frames.
bool screen_movie(const std::filesystem::path& folder, int minutes) {
    std::filesystem::create_directories(folder);
    if (!run({"ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
              "testsrc=size=1920x1080:rate=30,scroll=vertical=0.002", "-t", std::to_string(minutes * 60), "-c:v",
              "libx264", "-preset", "ultrafast", "-g", "60", "-keyint_min", "60", "-sc_threshold", "0", "-pix_fmt",
              "yuv420p", (folder / "screen.mp4").string()}))
        return false;
    core::Manifest m;
    m.duration = Tick::from_seconds(minutes * 60.0);
    m.screen = "screen.mp4";
    m.telemetry = "telemetry.jsonl";
    auto json = m.to_json(core::json::Layout::Pretty);
    if (!json) return false;
    std::ofstream(folder / "telemetry.jsonl");
    std::ofstream(folder / "project.json") << *json;
    return true;
}

std::optional<core::timeline::Project> load(const std::filesystem::path& folder) {
    auto p = core::timeline::Project::load(folder.c_str());
    if (!p) return std::nullopt;
    return std::move(*p);
}

struct Worker {
    double seconds = 0;
    std::size_t peak_heap = 0;
    std::size_t thumbnails = 0;
};

// The worker's whole job on this thread, with the heap it needs at its peak.
std::optional<Worker> thumbnails(const core::timeline::Project& project) {
    const std::size_t before = heap_peak::start();
    const auto t0 = Clock::now();
    auto [sender, receiver] = channel<filmstrip::Thumbnail>();
    const auto r = filmstrip::decode_thumbnails(project, project.manifest.screen, project.manifest.duration, sender, {});
    Worker w{since(t0), heap_peak::since(before), 0};
    if (!r) {
        std::fprintf(stderr, "thumbnails: %s\n", r.error().c_str());
        return std::nullopt;
    }
    for (std::optional<filmstrip::Thumbnail> got; receiver.try_receive(got) == Poll::Value; got.reset()) ++w.thumbnails;
    return w;
}

// Every frame of the movie in order through the same reader and decoder, with the strip's
// decoder threads.
std::optional<std::pair<double, std::size_t>> every_frame(const std::filesystem::path& movie, Tick duration) {
    auto source = plenk::media::source::FileSource::open(movie);
    if (!source) return std::nullopt;
    auto reader = encode::video::VideoReader::from_source(
        std::make_unique<plenk::media::source::FileSource>(std::move(*source)), duration, filmstrip::kDecoderThreads);
    if (!reader) return std::nullopt;
    std::vector<std::uint8_t> rgba(std::size_t(reader->width()) * reader->height() * 4);
    const auto t0 = Clock::now();
    for (std::size_t i = 0; i < reader->frames().size(); ++i)
        if (!reader->read(i, rgba)) return std::nullopt;
    return std::make_pair(since(t0), reader->frames().size());
}

class Host final : public tk::App {
public:
    std::optional<clip::Clip> clip;
    bool playing = false, seeked = false;
    std::string error;
    void ui(tk::Context& ctx) override {
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("##timeline", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        if (clip) {
            clip->screen_strip.update(ctx);
            tk::Ui ui = tk::Ui::in_window(ctx);
            ui.spacing().item_spacing = {4, 2};
            const float zoom0 = clip->zoom_factor;
            if (auto r = timeline::lanes(ui, *clip, playing, seeked, false, zoom0); !r) error = r.error().text();
        }
        ImGui::End();
    }
};

double p99(std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    return ms[std::min(ms.size() - 1, std::size_t(0.99 * double(ms.size())))];
}

}  // namespace

int main(int argc, char** argv) {
    const int minutes = argc > 1 ? std::max(2, std::atoi(argv[1])) : 10;
    test_support::TempDir dir;
    const std::filesystem::path base = argc > 2 ? std::filesystem::path(argv[2]) : dir.path();
    const auto short_folder = base / "one-minute", long_folder = base / fmt::format("long-{}", minutes);
    for (const auto& [folder, length] : {std::pair{short_folder, 1}, std::pair{long_folder, minutes}}) {
        if (std::filesystem::exists(folder / "project.json")) continue;
        std::fprintf(stderr, "writing a %d-minute 1080p30 movie...\n", length);
        if (!screen_movie(folder, length)) {
            std::fprintf(stderr, "ffmpeg could not make the movie\n");
            return 1;
        }
    }
    const auto short_project = load(short_folder), long_project = load(long_folder);
    if (!short_project || !long_project) return 1;

    const char* gui_only = std::getenv("ORVO_FILMSTRIP_BENCH_GUI_ONLY");
    if (gui_only == nullptr || std::string_view(gui_only) != "1") {
        std::fprintf(stderr, "thumbnails...\n");
        const auto small = thumbnails(*short_project);
        const auto strip = thumbnails(*long_project);
        std::fprintf(stderr, "every frame...\n");
        const auto all = every_frame(long_folder / "screen.mp4", long_project->manifest.duration);
        if (!small || !strip || !all) return 1;
        std::printf("strip of %d minutes: %zu thumbnails in %.2f s\n", minutes, strip->thumbnails, strip->seconds);
        std::printf("every frame:         %zu frames in %.2f s\n", all->second, all->first);
        std::printf("time ratio (every frame / strip): %.1f   goal: at least 10\n", all->first / strip->seconds);
        std::printf("peak heap of the worker: 1 minute %.1f MiB, %d minutes %.1f MiB, difference %.1f %%   goal: within 10 %%\n",
                    double(small->peak_heap) / 1048576.0, minutes, double(strip->peak_heap) / 1048576.0,
                    100.0 * (double(strip->peak_heap) - double(small->peak_heap)) / double(small->peak_heap));
    }

    // The GUI while the strip of the long movie fills.
    const auto server = bench_session::own_display();
    if (!server) return 1;
    test_support::FixedClock clock;
    Host* host = nullptr;
    auto rt = bench_session::session_window("OrvoFilmstripBench", long_folder, clock, host);
    if (!rt) {
        std::fprintf(stderr, "window: %s\n", rt.error().c_str());
        return 1;
    }
    tk::Runtime& r = **rt;
    auto timed_frame = [&] { return bench_session::timed_frame(r, clock); };
    for (int i = 0; i < 30; ++i) timed_frame();
    // The same window without a strip filling, paced the same way: the baseline.
    std::vector<double> idle;
    const auto idle_start = Clock::now();
    while (idle.size() < 240) {
        idle.push_back(timed_frame());
        std::this_thread::sleep_until(idle_start + std::chrono::microseconds(16'667 * std::int64_t(idle.size())));
    }
    clip::Clip& c = *host->clip;
    c.screen_strip = filmstrip::Strip::start(c.project, c.project.manifest.screen, c.project.manifest.duration,
                                             filmstrip::Repaint{});
    std::vector<double> filling;
    const auto started = Clock::now();
    while (c.screen_strip.receiving()) {
        filling.push_back(timed_frame());
        // Frames at about 60 a second, as the window would draw them.
        std::this_thread::sleep_until(started + std::chrono::microseconds(16'667 * std::int64_t(filling.size())));
    }
    const std::size_t filled = std::count_if(c.screen_strip.slots().begin(), c.screen_strip.slots().end(),
                                             [](const auto& s) { return s.has_value(); });
    if (!host->error.empty()) {
        std::fprintf(stderr, "a view failed: %s\n", host->error.c_str());
        return 1;
    }
    std::printf("GUI without a strip filling: %zu frames, p99 %.2f ms (%.2f of %.1f ms)\n", idle.size(), p99(idle),
                p99(idle) / kBudgetMs, kBudgetMs);
    std::printf("GUI while the strip filled: %zu frames, %zu slots filled, p99 %.2f ms (%.2f of %.1f ms)   goal: at most 1.0\n",
                filling.size(), filled, p99(filling), p99(filling) / kBudgetMs, kBudgetMs);
    c.screen_strip = filmstrip::Strip{};
    return 0;
}
