#pragma once
// Pieces the editor benchmarks share: outside programs run from PATH, and a
// window on the current display whose app holds an edit session of a bundle,
// opened on the window's own GPU context.

#include "orvo_ui/clip/clip.hpp"
#include "orvo_ui/design/install.hpp"
#include "orvo_ui/toolkit/runtime.hpp"

#include "orvo_core/timeline/project.hpp"
#include "orvo_platform/process.hpp"
#include "orvo_test_support/gui_fixture.hpp"
#include "orvo_test_support/x11_fixture.hpp"
#include "plenk_media/byte_source.hpp"

#include <epoxy/gl.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace bench_session {

// A long recording's manifest over screen.mp4 and telemetry.jsonl: 400 scenes,
// each a second shorter at both ends, every third joined by a cut, and 12,000
// half-second captions spread evenly.
inline orvo::core::Manifest scenes_and_captions(double seconds) {
    using namespace orvo;
    const auto sec = [](double s) { return Tick::from_seconds(s); };
    core::Manifest m;
    m.duration = sec(seconds);
    m.screen = "screen.mp4";
    m.telemetry = "telemetry.jsonl";
    const int scenes = 400;
    for (int i = 0; i < scenes; ++i) {
        core::Scene s;
        s.bounds = {sec(seconds * i / scenes), sec(seconds * (i + 1) / scenes)};
        s.range = {s.bounds.start + sec(1), s.bounds.end - sec(1)};
        s.transition = i % 3 == 0 ? core::Transition::cut : core::Transition::cross_dissolve;
        m.scenes.push_back(s);
    }
    for (int i = 0; i < 12'000; ++i) {
        core::Caption c;
        c.range = {sec(seconds * i / 12'000), sec(seconds * i / 12'000 + 0.5)};
        c.text = fmt::format("caption {}", i);
        m.captions.push_back(std::move(c));
    }
    return m;
}

// One pointer line of the telemetry, its position made from the event's number.
inline std::string pointer_line(const char* kind, double at, long i) {
    return fmt::format(R"({{"kind":"{}","at":{},"position":{{"x":0.{:03},"y":0.{:03}}}}})", kind,
                       orvo::Tick::from_seconds(at).value, (i * 7) % 1000, (i * 13) % 1000);
}

// Runs the program (looked up on PATH) with the rest as its arguments; its exit
// code, none when it could not start. Its standard error shows unless quiet.
inline std::optional<int> run_program(const std::vector<std::string>& args, bool quiet = false) {
    using namespace orvo;
    const auto program = platform::find_program(args.front(), platform::path_folders_of_environment());
    if (!program) return std::nullopt;
    platform::SpawnRequest request;
    request.program = *program;
    request.args.assign(args.begin() + 1, args.end());
    request.err = quiet ? platform::Stdio::null() : platform::Stdio::inherit();
    const auto done = platform::run(request);
    if (!done) return std::nullopt;
    return done->code;
}
inline bool run(const std::vector<std::string>& args) { return run_program(args) == 0; }

// The value at fraction q (0..1) of the frame times once sorted; 0 for none.
inline double percentile(std::vector<double> ms, double q) {
    if (ms.empty()) return 0;
    std::sort(ms.begin(), ms.end());
    return ms[std::min(ms.size() - 1, std::size_t(q * double(ms.size())))];
}

// An Xvfb server of its own, which becomes this process's DISPLAY; none (after a
// message on standard error) when it could not start.
inline std::optional<orvo::test_support::X11Server> own_display() {
    auto server = orvo::test_support::X11Server::start({});
    if (!server) {
        std::fprintf(stderr, "Xvfb: %s\n", server.error().c_str());
        return std::nullopt;
    }
    return std::move(*server);
}

// A window with the design installed whose app (a tk::App with an optional
// `clip` member) holds the session of the bundle in `folder`; `host` points at the app.
template <class Host>
std::expected<std::unique_ptr<orvo::ui::tk::Runtime>, std::string> session_window(const std::string& app_name,
                                                                                 const std::filesystem::path& folder,
                                                                                 orvo::test_support::FixedClock& clock,
                                                                                 Host*& host) {
    using namespace orvo;
    using namespace orvo::ui;
    tk::WindowOptions o;
    o.app_name = app_name;
    o.inner_size = {1160, 750};
    o.persistence = false;
    return tk::Runtime::create(
        o,
        [&](tk::CreationContext& cc) -> std::expected<std::unique_ptr<tk::App>, std::string> {
            design::install(cc.ctx);
            auto app = std::make_unique<Host>();
            host = app.get();
            auto loaded = core::timeline::Project::load_with_screen(folder.c_str());
            if (!loaded) return std::unexpected(loaded.error().to_string());
            auto screen = plenk::media::source::FileSource::adopt(loaded->screen.release());
            if (!screen) return std::unexpected(std::string("screen movie"));
            auto opened = clip::Clip::open("bench", std::move(loaded->project),
                                           std::make_unique<plenk::media::source::FileSource>(std::move(*screen)),
                                           clip::RenderHost{cc.gpu, &cc.ctx.textures()});
            if (!opened) return std::unexpected(opened.error().text());
            app->clip.emplace(std::move(*opened));
            return app;
        },
        clock.clock());
}

// One frame of the runtime timed from its start to the GPU's finish, in
// milliseconds; the fixed clock then moves on by a 60th of a second.
inline double timed_frame(orvo::ui::tk::Runtime& r, orvo::test_support::FixedClock& clock) {
    const auto t0 = std::chrono::steady_clock::now();
    r.poll();
    r.frame();
    glFinish();
    clock.advance(1.0 / 60);
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace bench_session
