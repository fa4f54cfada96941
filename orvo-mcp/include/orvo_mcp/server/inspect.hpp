#pragma once
// The track overview: every editing track of a project with the indices the
// editing tools take, without embedded image or animation bytes and without
// the points of screen drawings.

#include "orvo_core/app_error.hpp"
#include "orvo_core/manifest.hpp"
#include "orvo_mcp/schema/parameters.hpp"
#include "orvo_mcp/server/server.hpp"

#include <cstddef>
#include <expected>

namespace orvo::mcp::server::inspect {

namespace json = core::json;

// {"color", "end", "index", "released_at", "start", "tool"} of one drawing:
// "start" is null without points, "released_at" the end without a release.
std::expected<json::Value, core::AppError> drawing_row(const core::InkStroke& stroke, std::size_t index);
// The graphic's JSON form with "index"; a GIF's kind is {"gif": {"embedded": true}}.
std::expected<json::Value, core::AppError> graphic_row(const core::Graphic& graphic, std::size_t index);
// The 17 keys of the overview of a manifest.
std::expected<json::Value, core::AppError> track_overview(const core::Manifest& manifest);

ToolOutcome inspect_tracks(const OrvoServer& server, const Empty&);

}  // namespace orvo::mcp::server::inspect
