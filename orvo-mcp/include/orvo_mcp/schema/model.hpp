#pragma once
// The records of the project model that travel in tool arguments: their
// schemas (declared here for the argument documents) and their readers, which
// are those of project.json except where arguments are read more strictly
// (the zoom keyframe, the graphic and the text block, with the choices they
// hold); and the writers of the model values that tool results hold.

#include "orvo_core/auto_zoom.hpp"
#include "orvo_core/camera.hpp"
#include "orvo_core/captions.hpp"
#include "orvo_core/graphics.hpp"
#include "orvo_core/guide.hpp"
#include "orvo_core/ink.hpp"
#include "orvo_core/model.hpp"
#include "orvo_core/presenter.hpp"
#include "orvo_core/segments.hpp"
#include "orvo_core/sound_effects.hpp"
#include "orvo_core/style.hpp"
#include "orvo_core/telemetry.hpp"
#include "orvo_mcp/schema/declare.hpp"

namespace orvo::mcp {

ORVO_MCP_DECLARED(core::Point);
ORVO_MCP_DECLARED(core::CursorStyle);
ORVO_MCP_DECLARED(core::AspectRatio);
ORVO_MCP_DECLARED(core::Crop);
ORVO_MCP_DECLARED(core::CameraEdit);
ORVO_MCP_DECLARED(core::Backdrop);
ORVO_MCP_DECLARED(core::ZoomTarget);
ORVO_MCP_DECLARED(core::ZoomKeyframe);
ORVO_MCP_DECLARED(core::Trim);
ORVO_MCP_DECLARED(core::AutoZoomSettings);
ORVO_MCP_DECLARED(core::CaptureQuality);
ORVO_MCP_DECLARED(core::PresenterMode);
ORVO_MCP_DECLARED(core::Transition);
ORVO_MCP_DECLARED(core::TransitionSound);
ORVO_MCP_DECLARED(core::InkDisappearance);

ORVO_MCP_DECLARED(core::Caption);
ORVO_MCP_DECLARED(core::CaptionStyle);
ORVO_MCP_DECLARED(core::GuideStep);
ORVO_MCP_DECLARED(core::TextFont);
ORVO_MCP_DECLARED(core::TextBlock);
ORVO_MCP_DECLARED(core::GraphicKind);
ORVO_MCP_DECLARED(core::Graphic);

// The words of the plain choices, in declaration order, as the argument
// schemas publish them.
std::span<const std::string_view> words_of(core::AspectRatio);
std::span<const std::string_view> words_of(core::Backdrop);
std::span<const std::string_view> words_of(core::CaptureQuality);
std::span<const std::string_view> words_of(core::PresenterMode);
std::span<const std::string_view> words_of(core::Transition);
std::span<const std::string_view> words_of(core::TransitionSound);
std::span<const std::string_view> words_of(core::InkDisappearance);
std::span<const std::string_view> words_of(core::CaptionStyle);
std::span<const std::string_view> words_of(core::TextFont);
std::span<const std::string_view> words_of(core::MouseButton);

// Result values: each choice as the JSON string of its word, a text block as
// the object of its three keys.
json::Value write_value(core::MouseButton button);
json::Value write_value(core::Transition transition);
json::Value write_value(core::TransitionSound sound);
json::Value write_value(core::TextFont font);
json::Value write_value(const core::TextBlock& text);

}  // namespace orvo::mcp
