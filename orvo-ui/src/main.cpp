// The editor program: the grant report of --check-recording-access, or the
// editor window.

#include "orvo_capture/recording_grants.hpp"
#include "orvo_ui/shell/editor.hpp"

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

int main(int argc, char** argv) {
    // Only the first argument counts; the rest is ignored.
    const std::optional<std::string> first = argc > 1 ? std::optional<std::string>(argv[1]) : std::nullopt;
    if (first && *first == "--check-recording-access") {
        const auto grants = orvo::capture::permissions::recording_grants();
        std::printf("[%s,%s]\n", grants.screen_recording ? "true" : "false", grants.input_monitoring ? "true" : "false");
        return 0;
    }
    auto ran = orvo::ui::shell::run_editor_program(first);
    if (!ran) {
        std::fprintf(stderr, "%s\n", ran.error().c_str());
        return 1;
    }
    return 0;
}
