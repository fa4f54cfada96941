// A second editor process for the recovery tests: it loads a project and keeps
// its draft in a Recovery folder, as the editor's frame does, until it is killed.
//
//   orvo_ui_draft_writer RECOVERY PROJECT once   one draft, then "ready" and wait
//   orvo_ui_draft_writer RECOVERY PROJECT loop   a new revision written again and again

#include "orvo_ui/shell/recovery.hpp"

#include "orvo_core/timeline/project.hpp"

#include <cstdio>
#include <cstring>
#include <thread>

#include <unistd.h>

using namespace orvo;
using namespace orvo::ui::shell;

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s RECOVERY PROJECT once|loop\n", argv[0]);
        return 2;
    }
    const bool loop = std::strcmp(argv[3], "loop") == 0;
    auto project = core::timeline::Project::load(argv[2]);
    if (!project) {
        std::fprintf(stderr, "load: %s\n", project.error().to_string().c_str());
        return 1;
    }
    // Every tick comes after the throttle interval.
    double now = 0;
    recovery::Recovery r([&] { return now; });
    r.folder = argv[1];
    core::Manifest manifest = project->manifest;
    for (std::uint64_t revision = 1;; ++revision) {
        // A different trim at every revision.
        manifest.trim = core::Trim{Tick(), Tick::from_units(1, 1) + Tick::from_units(revision % 50, 100)};
        const recovery::Session session{true, revision, project->revision, &manifest};
        now += 2;
        if (auto t = r.tick(nullptr, argv[2], session); !t) {
            std::fprintf(stderr, "tick: %s\n", t.error().text().c_str());
            return 1;
        }
        if (auto j = r.join(); !j) {
            std::fprintf(stderr, "write: %s\n", j.error().text().c_str());
            return 1;
        }
        if (!loop) {
            std::printf("ready %s\n", r.live->draft_path().c_str());
            std::fflush(stdout);
            for (;;) ::pause();
        }
    }
}
