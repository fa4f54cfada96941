// The editor program: its help and version texts, the grant report of
// --check-recording-access, or the editor window.

#include "orvo_capture/recording_grants.hpp"
#include "orvo_ui/shell/editor.hpp"
#include "orvo_version/version.hpp"

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

namespace {
// Also the source of the manual page (packaging/man_page.py).
constexpr const char* kHelp =
    "The OrvoPlenk editor: opens the project folder given, else the home screen\n"
    "\n"
    "Usage: orvo-ui [OPTIONS] [PROJECT]\n"
    "\n"
    "Arguments:\n"
    "  [PROJECT]                     A .orvoplenk project folder to open\n"
    "\n"
    "Options:\n"
    "      --check-recording-access  Print whether screen recording and input monitoring are allowed: [screen,input], each true or false\n"
    "  -h, --help                    Print help\n"
    "  -V, --version                 Print version\n";
}  // namespace

int main(int argc, char** argv) {
    // Only the first argument counts; the rest is ignored.
    const std::optional<std::string> first = argc > 1 ? std::optional<std::string>(argv[1]) : std::nullopt;
    if (first && (*first == "-h" || *first == "--help")) {
        std::fputs(kHelp, stdout);
        return 0;
    }
    if (first && (*first == "-V" || *first == "--version")) {
        std::printf("orvo-ui %.*s\n", int(orvo::kReleaseVersion.size()), orvo::kReleaseVersion.data());
        return 0;
    }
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
