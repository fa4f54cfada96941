#pragma once
// The camera tool: one camera take's overlay, webcam background, clip and
// the presenter marks.

#include "orvo_core/manifest.hpp"
#include "orvo_mcp/schema/media.hpp"
#include "orvo_mcp/server/server.hpp"

#include <cstddef>

namespace orvo::mcp::server::media {

// The number the project's camera edits take for a take of
// Manifest::cameras: with a main camera track take k is camera k; without
// one take k is the clip k, which the edits number k + 1.
std::size_t edit_camera_number(const core::Manifest& manifest, std::size_t take);

// Changes the take given by request.index; answers {"camera", "overlay"} of
// the saved take, the overlay's background without its image data.
ToolOutcome set_camera(const OrvoServer& server, const mcp::media::Camera& request);

}  // namespace orvo::mcp::server::media
