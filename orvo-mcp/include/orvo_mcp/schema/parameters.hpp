#pragma once
// The parameter records of the server module itself: the record of the tools
// without arguments and those of the zoom and background tools. (set_trim
// takes the model's Trim.)

#include "orvo_mcp/schema/model.hpp"

#include <optional>

namespace orvo::mcp {

// No arguments: {} or [] (or no arguments at all).
struct Empty {
    friend bool operator==(const Empty&, const Empty&) = default;
};

struct AutoZoom {
    std::optional<core::AutoZoomSettings> settings;  // none: the project's saved settings
    friend bool operator==(const AutoZoom&, const AutoZoom&) = default;
};

struct AddKey {
    core::ZoomKeyframe keyframe;
    friend bool operator==(const AddKey&, const AddKey&) = default;
};

struct UpdateKey {
    Tick at;  // source time of the key to replace
    core::ZoomKeyframe keyframe;
    friend bool operator==(const UpdateKey&, const UpdateKey&) = default;
};

struct RemoveKey {
    Tick at;  // source time of the key to delete
    friend bool operator==(const RemoveKey&, const RemoveKey&) = default;
};

struct Background {
    core::Rgb rgb{};  // sRGB
    friend bool operator==(const Background&, const Background&) = default;
};

ORVO_MCP_DECLARED(Empty);
ORVO_MCP_DECLARED(AutoZoom);
ORVO_MCP_DECLARED(AddKey);
ORVO_MCP_DECLARED(UpdateKey);
ORVO_MCP_DECLARED(RemoveKey);
ORVO_MCP_DECLARED(Background);

}  // namespace orvo::mcp
