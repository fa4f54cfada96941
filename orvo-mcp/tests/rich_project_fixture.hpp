#pragma once
// A project folder written by hand whose project.json holds every kind of
// record the manifest has: screen parts, camera clips with their own overlay,
// captions with word starts, caption typography, sound effects, presenter
// cues, guide steps, ink strokes (one without a release), graphics of every kind
// (an embedded GIF among them), an audio lane with the f32 gain 0.1 and
// strokes of 0.004, a main camera track with a user clip, explicit scenes with
// transitions, a trim, the render rate, the whole style, the automatic-zoom
// settings and zoom keys aiming at a point and at a click. The telemetry holds
// a left click and a click without a button.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace orvo::mcp::testing {

// Two seconds of source time.
inline constexpr std::int64_t kRichDuration = 508'032'000'000;
inline constexpr std::int64_t kRichSecond = 254'016'000'000;

// A 1x1 GIF.
inline constexpr std::string_view kTinyGif = "R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7";

inline std::string rich_graphic(std::string_view kind, std::string_view from, std::string_view to) {
    return std::string(R"({"kind":)") + std::string(kind) + R"(,"range":{"start":)" + std::string(from) +
           R"(,"end":)" + std::string(to) +
           R"(},"a":{"x":0.1,"y":0.2},"b":{"x":0.6,"y":0.7},"color":[250,128,3],"stroke":0.004,"filled":false,)"
           R"("opacity":200,"visible":true})";
}

inline std::string rich_manifest() {
    const std::string graphics =
        rich_graphic(R"({"gif":{"data":")" + std::string(kTinyGif) + R"("}})", "0", "254016000000") + "," +
        rich_graphic(R"({"text":{"content":"Line\nTwo","font":"source_serif4","size":32}})", "0", "127008000000") +
        "," + rich_graphic(R"({"blur":{"strength":40}})", "127008000000", "254016000000") + "," +
        rich_graphic(R"("redact")", "0", "508032000000") + "," + rich_graphic(R"("arrow")", "1", "2");
    return std::string("{\n") +
           R"( "screen_parts": [{"at": 254016000000, "asset": "part.mp4"}],)" "\n"
           R"( "camera_clips": [{"track": {"asset": "clip.mp4", "duration": 127008000000, "at": 254016000000},)"
           R"( "overlay": {"background": {"mode": "color", "rgb": [1, 2, 3]}, "presenter_mode": "auto",)"
           R"( "visible": true, "circle": false, "position": {"x": 0.5, "y": 0.25}, "size": 0.3}}],)" "\n"
           R"( "captions": [{"word_starts": [0, 63504000000], "range": {"start": 0, "end": 127008000000},)"
           R"( "text": "Hello there"}, {"range": {"start": 254016000000, "end": 381024000000}, "text": "Ще раз"}],)" "\n"
           R"( "hide_captions": true,)" "\n"
           R"( "caption_typography": {"font": "inter", "size_percent": 120, "color": [250, 250, 250]},)" "\n"
           R"( "sound_effects": {"clicks": {"enabled": true, "volume": 70}, "transitions": {"enabled": true, "volume": 35}},)" "\n"
           R"( "presenter": {"speech": [{"start": 1, "end": 2}], "motion": [{"start": 4, "end": 5}], "marks": [0, 8]},)" "\n"
           R"( "steps": [{"at": 254016000000, "title": "Open the list", "note": "Second\nline"}],)" "\n"
           R"( "ink": [{"tool": "pen", "color": [255, 0, 0], "points": [{"at": 1000, "x": 0.5, "y": 0.25},)"
           R"( {"at": 2000, "x": 0.6, "y": 0.3, "constrained": true}], "released_at": 3000, "end": 4000},)"
           R"( {"tool": "line", "color": [1, 2, 3], "points": [{"at": 5000, "x": 0.0, "y": 1.0}], "end": 6000}],)" "\n"
           R"( "graphics": [)" + graphics + "],\n" +
           R"( "audio": [{"asset": "voice.wav", "name": "Voice", "at": 0, "offset": 0, "length": 254016000000,)"
           R"( "source_length": 254016000000, "gain": 0.1, "muted": false}],)" "\n"
           R"( "camera": {"asset": "camera.mp4", "duration": 508032000000, "at": 0,)"
           R"( "edit": {"start": 0, "offset": 0, "length": 254016000000}},)" "\n"
           R"( "scenes": [{"bounds": {"start": 0, "end": 254016000000}, "range": {"start": 0, "end": 254016000000},)"
           R"( "transition": "cut", "transition_ms": 300},)"
           R"( {"bounds": {"start": 254016000000, "end": 508032000000}, "range": {"start": 254016000000, "end": 508032000000},)"
           R"( "hide_cursor": true, "transition": "fade_black", "transition_sound": "whoosh", "transition_ms": 400}],)" "\n"
           R"( "schema_version": 1,)" "\n"
           R"( "duration": 508032000000,)" "\n"
           R"( "trim": {"start": 1000, "end": 500000000000},)" "\n"
           R"( "render_fps": 30,)" "\n"
           R"( "screen": "screen.mp4",)" "\n"
           R"( "telemetry": "telemetry.jsonl",)" "\n"
           R"( "style": {"crop": {"left": 1, "right": 2, "top": 3, "bottom": 4}, "aspect": "classic", "screen_percent": 90,)"
           R"( "cursor": {"hidden": false, "raw_motion": true, "hide_idle": true, "touch": false, "size_percent": 150},)"
           R"( "backdrop": "solid", "show_clicks": true, "click_ripples": true,)"
           R"( "overlay": {"presenter_mode": "off", "visible": true, "circle": true, "position": {"x": 1.0, "y": 1.0}, "size": 0.26},)"
           R"( "background_rgb": [21, 30, 43], "corner_radius_px": 24},)" "\n"
           R"( "auto_zoom": {"max_scale_percent": 180, "mouse_hold_ms": 1500, "typing_hold_ms": 2500},)" "\n"
           R"( "zoom": [{"at": 254016000000, "scale": 1.5, "target": {"point": {"x": 0.3, "y": 0.7}}},)"
           R"( {"instant": true, "at": 300000000000, "scale": 2.0, "target": {"click": 254016000000}}])" "\n"
           "}\n";
}

inline void write_rich_project_folder(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    const auto write = [&](std::string_view name, std::string_view text) {
        std::ofstream(folder / name, std::ios::binary) << text;
    };
    write("project.json", rich_manifest());
    write("telemetry.jsonl",
          "{\"kind\":\"move\",\"at\":0,\"position\":{\"x\":0.5,\"y\":0.5}}\n"
          "{\"kind\":\"click\",\"at\":254016000000,\"position\":{\"x\":0.25,\"y\":0.75},\"button\":\"left\"}\n"
          "{\"kind\":\"click\",\"at\":381024000000,\"position\":{\"x\":0.5,\"y\":0.125}}\n");
    // The movies open empty, as the screen movie does; only a reader of their frames refuses them.
    for (std::string_view movie : {"screen.mp4", "part.mp4", "clip.mp4", "camera.mp4", "voice.wav"}) write(movie, "");
}

}  // namespace orvo::mcp::testing
