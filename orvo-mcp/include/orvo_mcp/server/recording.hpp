#pragma once
// The recording tools and the capture source tools: the recorder's session
// started, paused, resumed, stopped and read; the displays, windows,
// microphones and cameras that can be recorded; a still of one source; and
// the permission report.

#include "orvo_capture/catalog.hpp"
#include "orvo_capture/permissions.hpp"
#include "orvo_capture/session.hpp"
#include "orvo_capture/target.hpp"
#include "orvo_mcp/schema/parameters.hpp"
#include "orvo_mcp/schema/recording.hpp"
#include "orvo_mcp/server/server.hpp"

#include <filesystem>
#include <string_view>

namespace orvo::mcp::server::recording {

using mcp::recording::Source;
using mcp::recording::Start;
using mcp::recording::Still;

inline constexpr std::string_view kPreviewWorkerFailed = "capture preview worker failed";

// The state word of a session phase ("countdown" ... "finishing").
std::string_view phase_name(capture::session::Phase::Kind kind);

// Whether a region fits in 32 bits and has sides of at least 2.
bool valid_region(const Source::Region& region);
capture::CaptureTarget capture_target(const Source& source);
// The RGBA still as the Base64 text of a JPEG of quality 75 without its alpha;
// a buffer shorter than width x height x 4 bytes is "invalid source thumbnail".
std::expected<std::string, core::AppError> still_jpeg(const capture::StillImage& still);
// The recording options of a start: the switches and identifiers of the
// request, controls hidden unless asked otherwise, the fixed gesture keys.
capture::Devices recording_options(const Start& request);

// A permission state as its word, and the report as an object of its five
// keys ("accessibility", "camera", "input", "microphone", "screen").
json::Value status_word(capture::permissions::Status status);
json::Value access_report(const capture::permissions::Access& access);

// The tool bodies on the recorder, in the order of their checks; parts are
// what tests put in place of the real takes.
ToolOutcome start_in(Recorder& recorder, const std::filesystem::path& destination, const Start& request,
                     capture::session::SessionParts parts = {});
ToolOutcome change_pause(Recorder& recorder, bool resume);
ToolOutcome stop_in(Recorder& recorder);

// The tools.
ToolOutcome start_recording(const OrvoServer& server, const Start& request);
ToolOutcome pause_recording(const OrvoServer& server, const Empty&);
ToolOutcome resume_recording(const OrvoServer& server, const Empty&);
ToolOutcome stop_recording(const OrvoServer& server, const Empty&);
ToolOutcome get_recording_status(const OrvoServer& server, const Empty&);
ToolOutcome list_capture_sources(const OrvoServer& server, const Empty&);
ToolOutcome list_capture_devices(const OrvoServer& server, const Empty&);
// One image content item (in the content form of the tool table).
ToolOutcome preview_capture_source(const OrvoServer& server, const Still& request);
ToolOutcome get_capture_permissions(const OrvoServer& server, const Empty&);

}  // namespace orvo::mcp::server::recording
