// orvo-ink: the live-drawing overlay over the recorded area of a take.
//
//   orvo-ink LOG X Y WIDTH HEIGHT WINDOW FADE_MS [DRAW_MASK MARKER_MASK ARROW_MASK]
//
// Prints the overlay's window id once it shows; "start" on standard input
// lets drawing begin, "stop" or the end of input finishes: the strokes of an
// open drawing mode are written, the overlay goes and the log is closed.

#include "arguments.hpp"
#include "overlay.hpp"
#include "stroke_log.hpp"

#include "orvo_helper_common/session_stop.hpp"

#include <cstdio>
#include <string_view>
#include <vector>

int main(int argc, char** argv) {
    using namespace orvo::ink_helper;
    orvo::helper_common::outlive_session_stop_while_owned();
    std::vector<std::string_view> args(argv + 1, argv + argc);
    const auto arguments = parse_arguments(args);
    if (!arguments) return 2;
    auto log = StrokeLog::create(arguments->log_path);
    if (!log) return 1;
    return run_overlay(*arguments, std::move(*log));
}
