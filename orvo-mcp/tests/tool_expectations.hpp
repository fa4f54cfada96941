#pragma once
// The 39 published tools as a client expects them, written out here
// independently of the server's table: name, parameter record, hint class.

#include <array>
#include <string_view>

namespace orvo::mcp::testing {

enum class Hint { read_only, idempotent, plain };

struct ExpectedTool {
    std::string_view name;
    std::string_view record;
    Hint hint;
};

inline constexpr std::array<ExpectedTool, 39> kExpectedTools{{
    {"get_project", "Empty", Hint::read_only},
    {"set_trim", "Trim", Hint::idempotent},
    {"auto_zoom", "AutoZoom", Hint::plain},
    {"add_zoom_keyframe", "AddKey", Hint::plain},
    {"update_zoom_keyframe", "UpdateKey", Hint::plain},
    {"remove_zoom_keyframe", "RemoveKey", Hint::plain},
    {"set_background", "Background", Hint::idempotent},
    {"export", "Export", Hint::plain},
    {"list_scenes", "Empty", Hint::read_only},
    {"edit_scenes", "SceneEdits", Hint::plain},
    {"list_clicks", "Clicks", Hint::read_only},
    {"list_import_assets", "AssetPage", Hint::read_only},
    {"inspect_tracks", "Empty", Hint::read_only},
    {"set_canvas", "Canvas", Hint::idempotent},
    {"set_camera", "Camera", Hint::idempotent},
    {"edit_graphics", "Graphics", Hint::plain},
    {"edit_annotation", "Annotation", Hint::plain},
    {"edit_audio_track", "AudioEdit", Hint::plain},
    {"enhance_voice", "Voice", Hint::plain},
    {"import_audio", "ImportAudio", Hint::plain},
    {"set_sound_effects", "Effects", Hint::idempotent},
    {"set_guide_steps", "Steps", Hint::idempotent},
    {"set_captions", "Captions", Hint::plain},
    {"preview_frame", "Frame", Hint::read_only},
    {"suggest_guide_steps", "Suggest", Hint::read_only},
    {"export_review", "Review", Hint::plain},
    {"export_guide", "Guide", Hint::plain},
    {"undo_edit", "Empty", Hint::plain},
    {"redo_edit", "Empty", Hint::plain},
    {"get_capture_permissions", "Empty", Hint::read_only},
    {"list_capture_sources", "Empty", Hint::read_only},
    {"list_capture_devices", "Empty", Hint::read_only},
    {"preview_capture_source", "Still", Hint::read_only},
    {"start_recording", "Start", Hint::plain},
    {"get_recording_status", "Empty", Hint::read_only},
    {"pause_recording", "Empty", Hint::plain},
    {"resume_recording", "Empty", Hint::plain},
    {"stop_recording", "Empty", Hint::plain},
    {"stitch_projects", "Stitch", Hint::plain},
}};

}  // namespace orvo::mcp::testing
