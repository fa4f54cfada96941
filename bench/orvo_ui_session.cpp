// A long user session with the editor in this process on its own Xvfb, at a
// real pace with the real clock: a 12-second 720p project (the tour sample's
// manifest over a testsrc2 movie) opened again and again; in each round edits
// of every kind (split, trim, segment removal, zoom keys, captions, guide
// steps, the backdrop clicked in the inspector, caption position), undo and
// redo, a frame step and two seconds of playback, every third round an MP4
// export from the sheet (clicks and the playback keys through the X server with
// xdotool when it is on PATH); the round ends by saving, or by going home and
// declining to save. At the end one editor quits saving and a second one quits
// without saving (no draft may stay). Logs, every ten seconds, the editor's
// resident memory and the frame times (median, p95, max) of the frames since.
//
//     orvo-ui-session [MINUTES [LOG]]     (default 30 minutes, log on stdout)
//
// Not a CI test: it runs for half an hour and wants a quiet machine.

#include "editor_start.hpp"
#include "session_window.hpp"

#include "orvo_ui/inspector/canvas_palette.hpp"
#include "orvo_ui/shell/editor.hpp"
#include "orvo_ui/start.hpp"

#include "orvo_platform/file_dialog.hpp"
#include "orvo_test_support/temp_dir.hpp"

#include <GLFW/glfw3.h>
#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

namespace {

using namespace orvo;
using namespace orvo::ui;
using Clock = std::chrono::steady_clock;

long rss_kib() {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.starts_with("VmRSS:")) return std::atol(line.c_str() + 6);
    return -1;
}

struct Session {
    tk::Runtime* rt = nullptr;
    shell::Editor* editor = nullptr;
    platform::ScriptedFileDialogStandIn* dialog = nullptr;
    std::FILE* log = stdout;
    Clock::time_point started = Clock::now(), window_start = Clock::now();
    std::vector<double> frame_ms;
    std::vector<double> all_ms;
    long rss_at_5_minutes = -1, rss_first = -1, rss_peak = 0;
    int faults = 0, edits = 0, refused = 0, undos = 0, redos = 0, exports = 0, saves = 0, discards = 0, plays = 0;

    double minutes() const { return std::chrono::duration<double>(Clock::now() - started).count() / 60; }
    void fault(const std::string& what) {
        ++faults;
        const tk::Context& c = rt->context();
        std::fprintf(log, "FAULT %.2f min: %s (modal %d, popup %d, keyboard wanted %d, text field %d, focus %u, tour %llu, status %s)\n",
                     minutes(), what.c_str(), int(editor->modal_open()), int(c.popup_open()), int(c.wants_keyboard()),
                     int(c.text_field_has_focus()), c.focused_id(), static_cast<unsigned long long>(editor->tour.step),
                     editor->status.c_str());
        std::fflush(log);
    }
    // One frame at the real pace (60 a second at most), timed; false once the window closed.
    bool frame() {
        const auto t0 = Clock::now();
        rt->poll();
        const bool open = rt->frame();
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        frame_ms.push_back(ms);
        all_ms.push_back(ms);
        report();
        const auto next = t0 + std::chrono::microseconds(16667);
        if (Clock::now() < next) std::this_thread::sleep_until(next);
        return open;
    }
    void frames_for(double seconds) {
        const auto until = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
        while (Clock::now() < until) frame();
    }
    void report() {
        if (Clock::now() - window_start < std::chrono::seconds(10)) return;
        const long rss = rss_kib();
        if (rss_first < 0) rss_first = rss;
        if (rss_at_5_minutes < 0 && minutes() >= 5) rss_at_5_minutes = rss;
        rss_peak = std::max(rss_peak, rss);
        std::fprintf(log, "%.2f min  rss %ld KiB  frames %zu  median %.2f ms  p95 %.2f ms  max %.2f ms  edits %d\n", minutes(), rss,
                     frame_ms.size(), bench_session::percentile(frame_ms, 0.5), bench_session::percentile(frame_ms, 0.95),
                     bench_session::percentile(frame_ms, 1.0), edits);
        std::fflush(log);
        frame_ms.clear();
        window_start = Clock::now();
    }
    // Input through the X server with xdotool (XTEST), as a user's comes, when it is on PATH;
    // else through the runtime's queue.
    bool real_input = false;
    // One xdotool command at the editor's window; a fault when it fails.
    void xdotool(std::vector<std::string> args) {
        args.insert(args.begin(), "xdotool");
        if (bench_session::run_program(args) != 0) fault("xdotool " + args[1] + " failed");
    }
    void inject_click(tk::Vec2 at) {
        if (real_input) {
            xdotool({"mousemove", "--window", std::to_string(rt->x11_window()), std::to_string(int(at.x)),
                     std::to_string(int(at.y))});
            frames_for(0.05);
            xdotool({"mousedown", "1"});
            frames_for(0.05);
            xdotool({"mouseup", "1"});
            frames_for(0.1);
            return;
        }
        rt->inject(tk::PointerMoved{at});
        frame();
        rt->inject(tk::ButtonEvent{at, tk::PointerButton::Primary, true, {}});
        frame();
        rt->inject(tk::ButtonEvent{at, tk::PointerButton::Primary, false, {}});
        frames_for(0.1);
    }
    // A key the session presses: Space or an arrow (X keysym names), held for 50 ms.
    void key(tk::Key k) {
        if (real_input) {
            const char* sym = k == tk::Key::Space ? "space" : k == tk::Key::ArrowRight ? "Right" : k == tk::Key::ArrowLeft ? "Left" : nullptr;
            if (sym == nullptr) {
                fault("no keysym for the key");
                return;
            }
            xdotool({"keydown", sym});
            frames_for(0.05);
            xdotool({"keyup", sym});
            frames_for(0.05);
            return;
        }
        rt->inject(tk::KeyEvent{k, true, false, {}});
        frame();
        rt->inject(tk::KeyEvent{k, false, false, {}});
        frames_for(0.05);
    }
    const tk::AccessInfo* reported(const std::string& label) const {
        for (const tk::AccessInfo& a : rt->context().access_records())
            if (a.label == label) return &a;
        return nullptr;
    }
    bool press(const std::string& label) {
        std::optional<tk::Vec2> at;
        for (int i = 0; i < 120; ++i) {
            frame();
            const tk::AccessInfo* a = reported(label);
            if (a && at && at->y == a->min.y) break;
            if (a) at = a->min;
        }
        const tk::AccessInfo* a = reported(label);
        if (!a) return false;
        inject_click({(a->min.x + a->max.x) / 2, (a->min.y + a->max.y) / 2});
        return true;
    }
    bool click_dialog_button(const std::string& id) {
        for (int i = 0; i < 60; ++i) {
            frame();
            const auto it = editor->dialog_buttons.find(id);
            if (it != editor->dialog_buttons.end() && i > 10) {
                inject_click(it->second.center());
                return true;
            }
        }
        return false;
    }
};

Tick sec(double s) { return Tick::from_seconds(s); }

// One edit of kind `k` at a place chosen by `rng`; refusals (nothing to remove, a split on a cut) are counted apart.
void edit(Session& s, int k, std::mt19937& rng) {
    shell::Editor& e = *s.editor;
    clip::Clip& c = *e.clip;
    const double length = c.project.manifest.edited_duration().to_seconds();
    std::uniform_real_distribution<double> anywhere(0.2, std::max(0.3, length - 0.2));
    clip::Result r;
    switch (k) {
        case 0:
            c.seek_output(sec(anywhere(rng)));
            r = e.run(shell::Command::SplitAtPlayhead);
            break;
        case 1: {
            const double d = c.project.manifest.duration.to_seconds();
            const double a = std::uniform_real_distribution<double>(0, 1.5)(rng);
            r = c.trim(sec(a), sec(d - std::uniform_real_distribution<double>(0, 1.5)(rng)));
            break;
        }
        case 2:
            // Segments go while the edit stays longer than half the recording.
            if (length < c.project.manifest.duration.to_seconds() / 2) {
                r = e.run(shell::Command::Undo);
                break;
            }
            c.seek_output(sec(anywhere(rng)));
            r = c.remove_segment();
            break;
        case 3:
            c.seek_output(sec(anywhere(rng)));
            r = c.add_key();
            break;
        case 4: {
            std::vector<core::Caption> captions = c.project.manifest.captions;
            if (!captions.empty()) captions[rng() % captions.size()].text = fmt::format("Caption {}", s.edits);
            r = c.captions(std::move(captions), false);
            break;
        }
        case 5: {
            std::vector<core::GuideStep> steps = c.project.manifest.steps;
            if (!steps.empty()) steps[rng() % steps.size()].title = fmt::format("Step {}", s.edits);
            r = c.steps(std::move(steps));
            break;
        }
        case 6: {
            // The backdrop, clicked in the Background section as a user does.
            c.section = inspector::Section::Background;
            e.inspector_visible = true;
            s.frames_for(0.1);
            const auto& swatch = inspector::canvas_palette::kSwatches[rng() % inspector::canvas_palette::kSwatches.size()];
            if (!s.press(std::string(swatch.name.get()))) s.fault("no swatch to click");
            break;
        }
        case 7: {
            const bool top = std::holds_alternative<core::CaptionPosition::Top>(c.project.manifest.caption_position.value);
            core::CaptionPosition next;
            if (top) next.value = core::CaptionPosition::Bottom{};
            else next.value = core::CaptionPosition::Top{};
            r = c.caption_position(next);
            break;
        }
    }
    c.finish_edit(s.rt->context().time());
    if (!r) {
        ++s.refused;
    } else {
        ++s.edits;
    }
    s.frames_for(0.25);
}

bool export_movie(Session& s, const std::filesystem::path& out) {
    shell::Editor& e = *s.editor;
    s.dialog->answer(std::vector<std::filesystem::path>{out});
    if (auto r = e.run(shell::Command::Export); !r) {
        s.fault("export did not open: " + r.error().text());
        return false;
    }
    if (!s.press(std::string(Language::current() == Language::English ? "Export to file…" : "Експортувати у файл…"))) {
        s.fault("no export button");
        return false;
    }
    const auto until = Clock::now() + std::chrono::minutes(3);
    while (e.exporter.job && Clock::now() < until) s.frame();
    if (e.exporter.job) {
        s.fault("export still running after 3 minutes");
        return false;
    }
    if (!std::filesystem::exists(out)) {
        s.fault("export wrote no file: " + e.status);
        return false;
    }
    ++s.exports;
    std::filesystem::remove(out);
    return true;
}

struct Window {
    std::unique_ptr<tk::Runtime> rt;
    shell::Editor* editor = nullptr;
    platform::ScriptedFileDialogStandIn* dialog = nullptr;
};

std::optional<Window> open_window() {
    Window w;
    tk::WindowOptions o = editor_window_options();
    o.inner_size = {1160, 750};
    o.min_inner_size.reset();
    o.persistence = false;
    auto created = tk::Runtime::create(o, [&](tk::CreationContext& cc) -> std::expected<std::unique_ptr<tk::App>, std::string> {
        shell::EditorServices services;
        auto d = std::make_unique<platform::ScriptedFileDialogStandIn>();
        w.dialog = d.get();
        services.dialog = std::move(d);
        auto e = shell::Editor::create(cc, std::move(services));
        if (!e) return std::unexpected(e.error().text());
        w.editor = e->get();
        return std::unique_ptr<tk::App>(std::move(*e));
    });
    if (!created) {
        std::fprintf(stderr, "window: %s\n", created.error().c_str());
        return std::nullopt;
    }
    w.rt = std::move(*created);
    return w;
}

bool drafts_left(const std::filesystem::path& data) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(data / "OrvoPlenk" / "Recovery", ec))
        if (entry.path().extension() == ".draft") return true;
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    const double minutes = argc > 1 ? std::max(0.5, std::atof(argv[1])) : 30;
    Session s;
    if (argc > 2) s.log = std::fopen(argv[2], "w");
    s.real_input = platform::find_program("xdotool", platform::path_folders_of_environment()).has_value();
    std::fprintf(s.log, "input: %s\n", s.real_input ? "clicks and keys through the X server (xdotool)" : "the runtime's queue");
    if (s.log == nullptr) return 1;
    test_support::TempDir data;
    const auto server = bench_session::editor_start(data.path(), true);
    if (!server) return 1;
    test_support::TempDir work;
    const auto folder = work.path() / "Session.orvoplenk";
    std::filesystem::create_directories(folder);
    for (const char* f : {"project.json", "telemetry.jsonl"})
        std::filesystem::copy_file(std::filesystem::path(ORVO_SAMPLES) / "tour.orvoplenk" / f, folder / f);
    if (!bench_session::run({"ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=30", "-t", "12",
                             "-c:v", "libx264", "-preset", "veryfast", "-g", "60", "-pix_fmt", "yuv420p",
                             (folder / "screen.mp4").string()}))
        return 1;

    auto w = open_window();
    if (!w) return 1;
    s.rt = w->rt.get();
    s.editor = w->editor;
    s.dialog = w->dialog;
    Language::activate(Language::English);
    s.editor->tour.step = 0;
    std::mt19937 rng(88);
    int round = 0;
    while (s.minutes() < minutes) {
        ++round;
        shell::Editor& e = *s.editor;
        if (auto r = e.navigate(shell::Destination::project(folder)); !r) s.fault("open: " + r.error().text());
        s.frames_for(0.5);
        if (!e.clip) {
            s.fault("no project open in round " + std::to_string(round));
            continue;
        }
        for (int i = 0; i < 20; ++i) {
            edit(s, int(rng() % 8), rng);
            if (!e.clip) {
                s.fault("the project closed during an edit");
                break;
            }
        }
        if (!e.clip) continue;
        for (int i = 0; i < 5; ++i) {
            if (e.run(shell::Command::Undo)) ++s.undos;
            s.frames_for(0.1);
        }
        for (int i = 0; i < 3; ++i) {
            if (e.run(shell::Command::Redo)) ++s.redos;
            s.frames_for(0.1);
        }
        // Playback from the start for two seconds, then a frame step.
        e.clip->seek_output(Tick());
        e.inspector_visible = false;
        s.frames_for(0.1);
        s.key(tk::Key::Space);
        if (!e.playback.playing) s.fault("Space did not start playback");
        s.frames_for(2);
        s.key(tk::Key::Space);
        ++s.plays;
        e.clip->seek_output(sec(0.2));
        s.frames_for(0.1);
        const Tick before = e.clip->playhead;
        s.key(tk::Key::ArrowRight);
        s.frames_for(0.1);
        if (!(e.clip->playhead > before))
            s.fault(fmt::format("Right Arrow did not step from {:.4f} s (edit {:.3f} s, source {:.4f} s, playing {})",
                                before.to_seconds(), e.clip->project.manifest.edited_duration().to_seconds(),
                                e.clip->source_playhead.to_seconds(), e.playback.playing));
        if (round % 3 == 0) export_movie(s, work.path() / fmt::format("round-{}.mp4", round));
        if (round % 2 == 0) {
            if (auto r = e.run(shell::Command::Save); !r) s.fault("save: " + r.error().text());
            else ++s.saves;
            s.frames_for(0.2);
        } else {
            if (auto r = e.navigate(shell::Destination::home()); !r) s.fault("home: " + r.error().text());
            if (e.clip && e.clip->dirty) {
                if (!s.click_dialog_button("unsaved.secondary")) s.fault("no Don't save button");
                else ++s.discards;
            }
            s.frames_for(0.3);
            if (e.clip) s.fault("still in the project after Don't save");
        }
    }
    const auto rss_end = rss_kib();
    // Quit saving: an edit, the close, Save in the prompt.
    {
        shell::Editor& e = *s.editor;
        (void)e.navigate(shell::Destination::project(folder));
        s.frames_for(0.5);
        if (e.clip) {
            edit(s, 5, rng);
            const std::string expected = e.clip->project.manifest.steps.empty() ? "" : e.clip->project.manifest.steps[0].title;
            (void)e.navigate(shell::Destination::quit());
            if (!s.click_dialog_button("unsaved.primary")) s.fault("no Save button on quit");
            for (int i = 0; i < 60 && s.frame(); ++i) {
            }
            std::ifstream saved(folder / "project.json");
            std::stringstream text;
            text << saved.rdbuf();
            if (!expected.empty() && text.str().find(expected) == std::string::npos) s.fault("quit with Save did not save");
        }
    }
    w.reset();
    // Quit without saving in a new editor: project.json stays, no draft stays.
    std::string saved_text;
    {
        std::ifstream saved(folder / "project.json");
        std::stringstream text;
        text << saved.rdbuf();
        saved_text = text.str();
    }
    if (auto second = open_window()) {
        s.rt = second->rt.get();
        s.editor = second->editor;
        s.dialog = second->dialog;
        s.editor->tour.step = 0;
        shell::Editor& e = *s.editor;
        (void)e.navigate(shell::Destination::project(folder));
        s.frames_for(0.5);
        if (e.clip) {
            for (int i = 0; i < 4; ++i) edit(s, i, rng);
            s.frames_for(1.5);  // time for a draft
            (void)e.navigate(shell::Destination::quit());
            if (!s.click_dialog_button("unsaved.secondary")) s.fault("no Don't save button on quit");
            for (int i = 0; i < 60 && s.frame(); ++i) {
            }
        }
        second.reset();
    } else {
        s.fault("the second editor did not start");
    }
    std::ifstream after(folder / "project.json");
    std::stringstream text;
    text << after.rdbuf();
    if (text.str() != saved_text) s.fault("quit without saving changed project.json");
    if (drafts_left(data.path())) s.fault("a draft stayed after quitting without saving");

    std::fprintf(s.log,
                 "summary: %.1f min, %d rounds, %d edits (%d refused), %d undo, %d redo, %d plays, %d exports, %d saves, "
                 "%d discards, %d faults\n",
                 s.minutes(), round, s.edits, s.refused, s.undos, s.redos, s.plays, s.exports, s.saves, s.discards, s.faults);
    std::fprintf(s.log, "rss: first %ld KiB, at 5 min %ld KiB, at the end %ld KiB, peak %ld KiB; growth after 5 min %ld KiB\n",
                 s.rss_first, s.rss_at_5_minutes, rss_end, s.rss_peak, rss_end - s.rss_at_5_minutes);
    std::fprintf(s.log, "frames: %zu, median %.2f ms, p95 %.2f ms, p99 %.2f ms, max %.2f ms\n", s.all_ms.size(),
                 bench_session::percentile(s.all_ms, 0.5), bench_session::percentile(s.all_ms, 0.95),
                 bench_session::percentile(s.all_ms, 0.99), bench_session::percentile(s.all_ms, 1.0));
    std::fflush(s.log);
    return s.faults == 0 ? 0 : 2;
}
