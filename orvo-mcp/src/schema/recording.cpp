#include "orvo_mcp/schema/recording.hpp"

namespace orvo::mcp {

using namespace recording;

ORVO_MCP_DECLARE(Source, key_tagged<Source>("Source", "kind", &Source::value,
    unit<Source::Main>("main"),
    with_fields(record<Source::Display>("display", required("id", &Source::Display::id))),
    with_fields(record<Source::Window>("window", required("id", &Source::Window::id))),
    with_fields(record<Source::Region>("region",
        required("display", &Source::Region::display),
        required("x", &Source::Region::x),
        required("y", &Source::Region::y),
        required("width", &Source::Region::width),
        required("height", &Source::Region::height)),
        "Logical points relative to the top-left corner of the selected display."))
    .unit_ignores_extra_items())

ORVO_MCP_DECLARE(Start, record<Start>("Start",
    required("source", &Start::source),
    defaulted("countdown_seconds", &Start::countdown_seconds,
              {.description = "Countdown before accessing capture devices (0..60)."}),
    optional("duration_seconds", &Start::duration_seconds,
             {.description = "Stop after this many seconds of recorded material, excluding pauses."}),
    defaulted("system_audio", &Start::system_audio),
    defaulted("microphone", &Start::microphone),
    optional("microphone_id", &Start::microphone_id),
    defaulted("camera", &Start::camera),
    optional("camera_id", &Start::camera_id),
    optional("hide_controls", &Start::hide_controls),
    defaulted("live_ink", &Start::live_ink),
    defaulted("ink_disappearance", &Start::ink_disappearance),
    defaulted("quality", &Start::quality),
    defaulted("click_sounds", &Start::click_sounds),
    defaulted("typing_zoom", &Start::typing_zoom),
    defaulted("auto_zoom", &Start::auto_zoom),
    defaulted("click_ripples", &Start::click_ripples,
              {.description = "Draw expanding rings at mouse clicks (enabled by default)."}),
    defaulted("presenter_mode", &Start::presenter_mode)))

ORVO_MCP_DECLARE(Still, record<Still>("Still", required("source", &Still::source)))

}  // namespace orvo::mcp
