#pragma once
// Parameter records of the recording tools and their capture-source choice.

#include "orvo_mcp/schema/model.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace orvo::mcp::recording {

// What to record, tagged by "kind".
struct Source {
    struct Main {
        friend bool operator==(Main, Main) = default;
    };
    struct Display {
        std::uint32_t id = 0;
        friend bool operator==(const Display&, const Display&) = default;
    };
    struct Window {
        std::uint32_t id = 0;
        friend bool operator==(const Window&, const Window&) = default;
    };
    // In logical points relative to the top-left corner of the display.
    struct Region {
        std::uint32_t display = 0;
        std::uint32_t x = 0;
        std::uint32_t y = 0;
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        friend bool operator==(const Region&, const Region&) = default;
    };
    std::variant<Main, Display, Window, Region> value;
    friend bool operator==(const Source&, const Source&) = default;
};

struct Start {
    Source source;
    std::uint8_t countdown_seconds = 0;
    std::optional<std::uint32_t> duration_seconds;  // of recorded material
    bool system_audio = false;
    bool microphone = false;
    std::optional<std::string> microphone_id;
    bool camera = false;
    std::optional<std::string> camera_id;
    std::optional<bool> hide_controls;  // none: hidden
    bool live_ink = false;
    core::InkDisappearance ink_disappearance = core::InkDisappearance::fade;
    core::CaptureQuality quality = core::CaptureQuality::standard;
    bool click_sounds = false;
    bool typing_zoom = false;
    core::AutoZoomSettings auto_zoom;
    bool click_ripples = true;
    core::PresenterMode presenter_mode = core::PresenterMode::off;
    friend bool operator==(const Start&, const Start&) = default;
};

struct Still {
    Source source;
    friend bool operator==(const Still&, const Still&) = default;
};

}  // namespace orvo::mcp::recording

namespace orvo::mcp {
ORVO_MCP_DECLARED(recording::Source);
ORVO_MCP_DECLARED(recording::Start);
ORVO_MCP_DECLARED(recording::Still);
}  // namespace orvo::mcp
