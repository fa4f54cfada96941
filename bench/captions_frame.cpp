// Frame time of the Captions section: a 1-hour project with 12,000 captions
// drawn by the inspector's Captions section in a window on its own Xvfb, with
// a search that matches a tenth of them and the active caption's text editor
// holding the keyboard, standing and while the playhead moves every frame. A
// frame is timed from its start to the GPU's finish; an empty frame of the
// same window is the baseline. Prints p50 and p99 of each as ratios to the
// 16.7 ms budget, the p50 of the section's own time (captions::inspector,
// before ImGui renders), and the last frame's vertices and draw commands.
// With ORVO_BENCH_SHOTS set to a folder, a picture of the screen after each
// case goes there (standing.png, moving.png), to compare two builds.
//
//     captions_frame [FRAMES]     (default 240 frames a case)

#include "session_window.hpp"

#include "orvo_ui/captions/captions.hpp"

#include "orvo_core/manifest.hpp"
#include "orvo_test_support/temp_dir.hpp"
#include "orvo_test_support/x11_fixture.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <utility>
#include <vector>

namespace {

using namespace orvo;
using namespace orvo::ui;

constexpr double kSeconds = 3600;
constexpr int kCaptions = 12'000;
constexpr double kBudgetMs = 1000.0 / 60;

Tick sec(double s) { return Tick::from_seconds(s); }

core::Manifest manifest() {
    core::Manifest m;
    m.duration = sec(kSeconds);
    m.screen = "screen.mp4";
    m.telemetry = "telemetry.jsonl";
    for (int i = 0; i < kCaptions; ++i) {
        core::Caption c;
        c.range = {sec(kSeconds * i / kCaptions), sec(kSeconds * i / kCaptions + 0.25)};
        c.text = fmt::format("caption number {} says something {}", i, i % 10 == 0 ? "Рідкісне" : "usual");
        m.captions.push_back(std::move(c));
    }
    core::AudioTrack a;
    a.asset = "microphone.wav";
    a.name = "Microphone";
    a.length = sec(60);
    a.source_length = sec(60);
    m.audio.push_back(a);
    return m;
}

class Host final : public tk::App {
public:
    std::optional<clip::Clip> clip;
    bool empty = false;
    bool playing = false;
    Preferences preferences;
    platform::ScriptedFileDialogStandIn dialog;
    captions::SpeechSetup speech;
    std::string error;
    std::vector<double> section_ms;
    void ui(tk::Context& ctx) override {
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("##captions", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        if (!empty && clip) {
            tk::Ui ui = tk::Ui::in_window(ctx);
            ui.set_width(300);
            const auto t0 = std::chrono::steady_clock::now();
            if (auto r = captions::inspector(ui, *clip, playing, preferences, dialog, speech); !r) error = r.error().text();
            section_ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
            if (!ImGui::IsMouseDown(ImGuiMouseButton_Left)) clip->finish_edit(ctx.time());
        }
        ImGui::End();
    }
};

struct Stats {
    double p50 = 0, p99 = 0;
};
Stats stats(const std::vector<double>& ms) { return {bench_session::percentile(ms, 0.5), bench_session::percentile(ms, 0.99)}; }

}  // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::max(10, std::atoi(argv[1])) : 240;
    const auto server = bench_session::own_display();
    if (!server) return 1;

    test_support::TempDir dir;
    if (!bench_session::run({"ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=64x48:rate=1",
                             "-frames:v", std::to_string(int(kSeconds)), "-c:v", "libx264", "-g", "60", "-pix_fmt",
                             "yuv420p", (dir.path() / "screen.mp4").string()}) ||
        !bench_session::run({"ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                             "sine=frequency=440:sample_rate=48000", "-t", "60", "-c:a", "pcm_s16le",
                             (dir.path() / "microphone.wav").string()})) {
        std::fprintf(stderr, "ffmpeg could not make the media\n");
        return 1;
    }
    std::ofstream(dir.path() / "telemetry.jsonl") << "";
    auto json = manifest().to_json(core::json::Layout::Pretty);
    if (!json) return 1;
    std::ofstream(dir.path() / "project.json") << *json;

    test_support::FixedClock clock;
    Host* host = nullptr;
    auto rt = bench_session::session_window("OrvoCaptionsFrame", dir.path(), clock, host);
    if (!rt) {
        std::fprintf(stderr, "window: %s\n", rt.error().c_str());
        return 1;
    }
    tk::Runtime& r = **rt;
    clip::Clip& c = *host->clip;
    c.section = inspector::Section::Captions;
    auto timed_frame = [&] { return bench_session::timed_frame(r, clock); };
    auto report = [&](const char* name, const std::vector<double>& ms, const std::vector<double>& section) {
        const Stats s = stats(ms);
        const ImDrawData* drawn = ImGui::GetDrawData();
        int commands = 0;
        for (int i = 0; drawn && i < drawn->CmdListsCount; ++i) commands += drawn->CmdLists[i]->CmdBuffer.Size;
        std::printf("%-36s p50 %7.2f ms (%5.2f)   p99 %7.2f ms (%5.2f)   section p50 %6.3f ms   %6d vertices %4d commands\n",
                    name, s.p50, s.p50 / kBudgetMs, s.p99, s.p99 / kBudgetMs, bench_session::percentile(section, 0.5),
                    drawn ? drawn->TotalVtxCount : 0, commands);
        std::fflush(stdout);
    };
    auto shot = [&](const char* name) {
        if (const char* shots = std::getenv("ORVO_BENCH_SHOTS"))
            if (auto taken = test_support::RootShot::take(*server, fmt::format("{}/{}.png", shots, name)); !taken)
                std::fprintf(stderr, "picture: %s\n", taken.error().c_str());
    };

    host->empty = true;
    for (int i = 0; i < 30; ++i) timed_frame();
    std::vector<double> empty;
    for (int i = 0; i < frames; ++i) empty.push_back(timed_frame());
    report("empty frame", empty, {});
    host->empty = false;

    // The search matches every tenth caption; the caption at the playhead is one of them and its editor has the keyboard.
    c.transcript.search = "рідкісне";
    c.seek(sec(kSeconds / 2 + 0.05));
    c.transcript.focus = true;
    for (int i = 0; i < 30; ++i) timed_frame();
    std::vector<double> standing, moving;
    host->section_ms.clear();
    for (int i = 0; i < frames; ++i) standing.push_back(timed_frame());
    const std::vector<double> standing_section = std::exchange(host->section_ms, {});
    report("captions, search, focused, standing", standing, standing_section);
    shot("standing");
    for (int i = 0; i < frames; ++i) {
        c.seek_output(c.playhead + Tick::from_units(1, 60));
        moving.push_back(timed_frame());
    }
    const std::vector<double> moving_section = std::exchange(host->section_ms, {});
    report("captions, search, playhead moving", moving, moving_section);
    shot("moving");
    if (!host->error.empty()) {
        std::fprintf(stderr, "the section failed: %s\n", host->error.c_str());
        return 1;
    }
    std::printf("ratios are to the %.1f ms budget of a frame at 60 Hz; goal: p99 at most 1.0\n", kBudgetMs);
    return 0;
}
