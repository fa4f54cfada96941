#include "orvo_mcp/server/tools.hpp"

#include "orvo_mcp/schema/media.hpp"
#include "orvo_mcp/schema/model.hpp"
#include "orvo_mcp/schema/output.hpp"
#include "orvo_mcp/schema/parameters.hpp"
#include "orvo_mcp/schema/recording.hpp"
#include "orvo_mcp/schema/stitch.hpp"
#include "orvo_mcp/schema/timeline.hpp"
#include "orvo_mcp/server/guide.hpp"
#include "orvo_mcp/server/inspect.hpp"
#include "orvo_mcp/server/media.hpp"
#include "orvo_mcp/server/media/annotation.hpp"
#include "orvo_mcp/server/media/audio.hpp"
#include "orvo_mcp/server/media/camera.hpp"
#include "orvo_mcp/server/media/canvas.hpp"
#include "orvo_mcp/server/media/graphics.hpp"
#include "orvo_mcp/server/media/imports.hpp"
#include "orvo_mcp/server/output.hpp"
#include "orvo_mcp/server/recording.hpp"
#include "orvo_mcp/server/server.hpp"
#include "orvo_mcp/server/stitch.hpp"
#include "orvo_mcp/server/timeline.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace orvo::mcp {
namespace {

template <Named P>
using Body = ToolOutcome (*)(const OrvoServer&, const P&);

// The entry of a tool with a body: the work holds a copy of the server state
// and the decoded parameters.
template <Named P, Body<P> body>
std::expected<ToolWork, DecodeFailure> bound(const Tool&, const OrvoServer& server, const json::Value* arguments) {
    auto decoded = decode_arguments<P>(arguments);
    if (!decoded) return std::unexpected(std::move(decoded.error()));
    return ToolWork([server, parameters = std::move(*decoded)]() -> ToolOutcome { return body(server, parameters); });
}

template <Named P>
std::expected<Tool, std::string> with_entry(std::string_view name, std::string_view description,
                                            ToolClass tool_class, ToolEntry entry) {
    auto schema = checked_input_schema<P>();
    if (!schema) return std::unexpected(std::move(schema.error()));
    return Tool{name, description, tool_class, Declared<P>::get().name, *schema, entry};
}

// A tool with its body.
template <Named P, Body<P> body>
std::expected<Tool, std::string> row(std::string_view name, std::string_view description, ToolClass tool_class) {
    return with_entry<P>(name, description, tool_class, &bound<P, body>);
}

// A tool whose body answers with the result's content items, and whose failed
// worker is reported under its own message.
template <Named P, Body<P> body>
std::expected<Tool, std::string> content_row(std::string_view name, std::string_view description,
                                             ToolClass tool_class, std::string_view worker_failure) {
    auto tool = row<P, body>(name, description, tool_class);
    if (tool) {
        tool->form = ResultForm::content;
        tool->worker_failure = worker_failure;
    }
    return tool;
}

namespace scenes = server::timeline;
namespace texts = server::media;
namespace inspect = server::inspect;
namespace guides = server::guide;
namespace outputs = server::output;
namespace captures = server::recording;

using media::AssetPage, media::Annotation, media::AudioEdit, media::Camera, media::Canvas, media::Captions,
    media::Effects, media::Graphics, media::ImportAudio, media::Steps, media::Voice;
using output::Export, output::Frame, output::Guide, output::Review, output::Suggest;
using recording::Start, recording::Still;
using timeline::Clicks, timeline::SceneEdits;

constexpr ToolClass kReadOnly = ToolClass::read_only;
constexpr ToolClass kIdempotent = ToolClass::idempotent;
constexpr ToolClass kPlain = ToolClass::plain;

std::vector<std::expected<Tool, std::string>> rows() {
    return {
        row<Empty, scenes::get_project>("get_project", "Read the current manifest, timebase and configured MP4 destination.", kReadOnly),
        row<core::Trim, scenes::set_trim>("set_trim",
                        "Keep the half-open source interval [start, end), in ticks. Use 0 and the full duration to "
                        "reset.",
                        kIdempotent),
        row<AutoZoom, scenes::auto_zoom>("auto_zoom",
                      "Replace the zoom track with automatic focus, pan and release moves from recorded clicks, "
                      "pointing, scrolling and typing locations.",
                      kPlain),
        row<AddKey, scenes::add_zoom_keyframe>("add_zoom_keyframe",
                    "Add a keyframe at a free source tick. Target a normalized point or a recorded click timestamp.",
                    kPlain),
        row<UpdateKey, scenes::update_zoom_keyframe>("update_zoom_keyframe",
                       "Replace the keyframe at the given source tick. Its replacement may have a different time, "
                       "scale and target.",
                       kPlain),
        row<RemoveKey, scenes::remove_zoom_keyframe>("remove_zoom_keyframe",
                                                     "Delete the zoom keyframe at the specified source tick.", kPlain),
        row<Background, texts::set_background>("set_background", "Set the canvas background to an sRGB color.", kIdempotent),
        row<Export, outputs::export_movie>("export",
                    "Render the saved timeline to the configured MP4 or GIF. Return after the finished file is "
                    "published.",
                    kPlain),
        row<Empty, scenes::list_scenes>("list_scenes",
                   "List the source bounds, editable range and incoming transition of each scene in playback order.",
                   kReadOnly),
        row<SceneEdits, scenes::edit_scenes>("edit_scenes",
                        "Split, cut, resize, reorder, remove and set transitions. All ranges and split points use "
                        "source ticks.",
                        kPlain),
        row<Clicks, scenes::list_clicks>("list_clicks",
                    "Page through recorded clicks with button, normalized position and source tick for zoom targets.",
                    kReadOnly),
        row<AssetPage, texts::list_import_assets>("list_import_assets",
                       "Browse the host-selected import folder in pages of 100 files or directories.", kReadOnly),
        row<Empty, inspect::inspect_tracks>("inspect_tracks",
                   "List editing tracks and indices without embedding image bytes or individual drawing points.",
                   kReadOnly),
        row<Canvas, texts::set_canvas>("set_canvas",
                    "Change solid, preset or custom backgrounds, corner radius, screen/click/annotation visibility, "
                    "cursor appearance/motion and zoom enablement. Omitted fields retain their values.",
                    kIdempotent),
        row<Camera, texts::set_camera>("set_camera",
                    "Change the recorded webcam background (original, transparent, color or imported image), "
                    "position, size, shape, visibility or trim. Set automatic presenter emphasis or manual marks.",
                    kIdempotent),
        row<Graphics, texts::edit_graphics>("edit_graphics",
                      "Add, replace, delete or reorder source-relative redact, blur or spotlight masks, canvas text, "
                      "shapes, arrows or GIFs. Blur strength is 1\u2013100. Redactions are always opaque. Indices "
                      "follow manifest.graphics.",
                      kPlain),
        row<Annotation, texts::edit_annotation>("edit_annotation",
                        "Remove one recorded drawing or change its release to fade or instant. Toggle the whole lane "
                        "with set_canvas.",
                        kPlain),
        row<AudioEdit, texts::edit_audio_track>("edit_audio_track",
                       "Change the start, media offset, length, gain, mute or name of one audio lane, or remove it.",
                       kPlain),
        row<Voice, texts::enhance_voice>("enhance_voice",
                   "Locally reduce noise in one audio lane, creating a time-aligned copy and muting its original.",
                   kPlain),
        row<ImportAudio, texts::import_audio>("import_audio",
                         "Import a sound file from the host's --assets directory into a new independent audio lane.",
                         kPlain),
        row<Effects, texts::set_sound_effects>("set_sound_effects",
                     "Set click and transition effect lanes (enabled and volume, 0\u2013100).", kIdempotent),
        row<Steps, texts::set_guide_steps>("set_guide_steps",
                   "Replace the ordered guide/chapter steps. Each step is anchored at an original source tick.",
                   kIdempotent),
        row<Captions, texts::set_captions>("set_captions",
                      "Edit source-timed captions, visibility or the project caption style. Omitted fields preserve "
                      "their values.",
                      kPlain),
        content_row<Frame, outputs::preview_frame>("preview_frame",
                   "Return a composited JPEG as MCP image content at an edited timeline position (includes all "
                   "visible layers).",
                   kReadOnly, outputs::kPreviewWorkerFailed),
        row<Suggest, guides::suggest_guide_steps>("suggest_guide_steps",
                     "Suggest ordered guide steps from recorded clicks, drawings and scene boundaries without saving "
                     "them.",
                     kReadOnly),
        row<Review, outputs::export_review>("export_review",
                    "Render a new sibling .orvoview folder with a video player, switchable CC, transcript and "
                    "resource links. Feedback is enabled only when served. Does not start a server.",
                    kPlain),
        row<Guide, outputs::export_guide>("export_guide",
                   "Write a self-contained illustrated HTML guide or VTT chapters beside --out with the same "
                   "basename.",
                   kPlain),
        row<Empty, scenes::undo_edit>("undo_edit",
                   "Undo the most recent edit in this server session. Refuses to overwrite another editor's changes.",
                   kPlain),
        row<Empty, scenes::redo_edit>("redo_edit", "Reapply the last undone edit in this session.", kPlain),
        row<Empty, captures::get_capture_permissions>("get_capture_permissions",
                   "Check screen, input monitoring, accessibility bus, microphone and camera access on this machine without "
                   "requesting access.",
                   kReadOnly),
        row<Empty, captures::list_capture_sources>("list_capture_sources",
                   "List visible displays and windows for a new recording. Requires screen access.", kReadOnly),
        row<Empty, captures::list_capture_devices>("list_capture_devices",
                   "List microphone and camera IDs for a new recording without starting either input.", kReadOnly),
        content_row<Still, captures::preview_capture_source>("preview_capture_source",
                   "Return a capture-source JPEG for choosing a display or window before recording.", kReadOnly,
                   captures::kPreviewWorkerFailed),
        row<Start, captures::start_recording>("start_recording",
                   "Start recording into the new host-selected --project. Audio, camera and drawing default off.",
                   kPlain),
        row<Empty, captures::get_recording_status>("get_recording_status",
                   "Read recording state, elapsed time, completion warnings or the last failure.", kReadOnly),
        row<Empty, captures::pause_recording>("pause_recording",
                   "Pause the current take. Wait for paused before resuming.", kPlain),
        row<Empty, captures::resume_recording>("resume_recording",
                   "Resume a paused recording; paused time is excluded from the project.", kPlain),
        row<Empty, captures::stop_recording>("stop_recording",
                   "Stop recording, join takes and publish the editable project. During countdown this cancels "
                   "capture.",
                   kPlain),
        row<stitch::Stitch, server::stitch::stitch_projects>("stitch_projects",
                            "Assemble finished projects on this machine into a new sibling .orvoplenk bundle beside --out. "
                            "Source bundles remain intact.",
                            kPlain),
    };
}

using build::object;

}  // namespace

const Tool* ToolTable::find(std::string_view name) const {
    const auto at = std::find_if(tools.begin(), tools.end(), [name](const Tool& t) { return t.name == name; });
    return at != tools.end() ? &*at : nullptr;
}

json::Value tool_record(const Tool& tool) {
    json::Value hints = object({{"openWorldHint", build::flag(false)}});
    if (tool.tool_class == ToolClass::idempotent) build::set(hints, "idempotentHint", build::flag(true));
    if (tool.tool_class == ToolClass::read_only) build::set(hints, "readOnlyHint", build::flag(true));
    return object({
        {"annotations", std::move(hints)},
        {"description", json::Value::string(std::string(tool.description))},
        {"inputSchema", *tool.input_schema},
        {"name", json::Value::string(std::string(tool.name))},
    });
}

std::expected<std::shared_ptr<const ToolTable>, std::string> build_tool_table() {
    auto table = std::make_shared<ToolTable>();
    for (auto& r : rows()) {
        if (!r) return std::unexpected(std::move(r.error()));
        table->tools.push_back(*r);
    }
    std::vector<const Tool*> by_name;
    for (const Tool& t : table->tools) by_name.push_back(&t);
    std::stable_sort(by_name.begin(), by_name.end(), [](const Tool* a, const Tool* b) { return a->name < b->name; });
    json::Value::Array records;
    for (const Tool* t : by_name) records.push_back(tool_record(*t));
    table->listing = object({{"tools", json::Value::array(std::move(records))}});
    return std::shared_ptr<const ToolTable>(std::move(table));
}

json::Value tool_result(const ToolOutcome& outcome, ResultForm form) {
    if (outcome && form == ResultForm::content) return object({{"content", *outcome}, {"isError", build::flag(false)}});
    std::string text;
    if (outcome) {
        text = protocol::sorted_text(*outcome);
    } else {
        text = outcome.error().text();
    }
    json::Value result = object({{"content", build::list({object({{"text", build::text(text)},
                                                                  {"type", build::text("text")}})})},
                                 {"isError", build::flag(!outcome)}});
    if (outcome) build::set(result, "structuredContent", *outcome);
    return result;
}

}  // namespace orvo::mcp
