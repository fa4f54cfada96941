#pragma once
// The project, scene, click and zoom tools, and the scene list they answer with.

#include "orvo_mcp/schema/parameters.hpp"
#include "orvo_mcp/schema/timeline.hpp"
#include "orvo_mcp/server/server.hpp"

#include <expected>

namespace orvo::mcp::server::timeline {

namespace json = core::json;

// {"edited_duration", "kept_range", "scenes"} of a manifest.
std::expected<json::Value, core::AppError> scene_list(const core::Manifest& manifest);

// The scene list after the edits, applied in order; the first refused edit
// refuses them all.
std::expected<std::vector<core::Scene>, core::AppError> edited_scenes(
    std::vector<core::Scene> scenes, Tick duration, const std::vector<mcp::timeline::SceneEdit>& edits);

ToolOutcome get_project(const OrvoServer& server, const Empty&);
ToolOutcome list_scenes(const OrvoServer& server, const Empty&);
ToolOutcome list_clicks(const OrvoServer& server, const mcp::timeline::Clicks& page);
ToolOutcome edit_scenes(const OrvoServer& server, const mcp::timeline::SceneEdits& edits);
ToolOutcome set_trim(const OrvoServer& server, const core::Trim& trim);
// The zoom track: planned from the recorded activity, or changed one key
// (found by its source time) at a time.
ToolOutcome auto_zoom(const OrvoServer& server, const AutoZoom& request);
ToolOutcome add_zoom_keyframe(const OrvoServer& server, const AddKey& request);
ToolOutcome update_zoom_keyframe(const OrvoServer& server, const UpdateKey& request);
ToolOutcome remove_zoom_keyframe(const OrvoServer& server, const RemoveKey& request);

ToolOutcome undo_edit(const OrvoServer& server, const Empty&);
ToolOutcome redo_edit(const OrvoServer& server, const Empty&);

}  // namespace orvo::mcp::server::timeline
