// The recorder: one capture session at a time, its status while it runs and
// the stored outcome once it has been collected; and the bodies of the five
// recording tools on it.

#include "orvo_mcp/server/recording.hpp"

#include "../values.hpp"
#include "orvo_capture/error.hpp"
#include "orvo_mcp/server/history.hpp"
#include "texts.hpp"

#include <chrono>
#include <cstdint>

namespace orvo::mcp {

using capture::session::Phase;
using capture::session::Session;

ToolOutcome Recorder::status() {
    if (session && session->is_finished()) {
        if (auto collected = collect(); !collected) return std::unexpected(std::move(collected.error()));
    }
    if (!session) return last;
    const auto countdown = session->countdown_seconds();
    return build::object({
        {"countdown_seconds", countdown ? build::integer(*countdown) : json::Value()},
        {"elapsed", build::text(session->elapsed())},
        {"state", build::text(server::recording::phase_name(session->phase().kind))},
    });
}

std::expected<void, core::AppError> Recorder::collect() {
    if (!session) return {};
    Session taken = std::move(*session);
    session.reset();
    auto outcome = Session::finish(std::move(taken));
    if (!outcome) {
        core::AppError error = capture::app_error(outcome.error());
        last = build::object({{"error", build::text(error.text())}, {"state", build::text("failed")}});
        return std::unexpected(std::move(error));
    }
    if (!*outcome) {
        last = build::object({{"state", build::text("cancelled")}});
        return {};
    }
    std::vector<json::Value> warnings;
    for (const std::string& note : (*outcome)->notes) warnings.push_back(build::text(note));
    last = build::object({{"project", build::text((*outcome)->destination.string())},
                          {"state", build::text("finished")},
                          {"warnings", build::list(std::move(warnings))}});
    return {};
}

}  // namespace orvo::mcp

namespace orvo::mcp::server::recording {

using capture::session::Phase;
using capture::session::Session;

std::string_view phase_name(Phase::Kind kind) {
    switch (kind) {
        case Phase::Countdown: return "countdown";
        case Phase::Starting: return "preparing";
        case Phase::Recording: return "active";
        case Phase::PauseRequested: return "pausing";
        case Phase::Paused: return "paused";
        case Phase::Stopping: return "finishing";
    }
    return "finishing";
}

capture::Devices recording_options(const Start& request) {
    using capture::gesture_keys::GestureKey;
    capture::Devices d;
    d.auto_zoom = request.auto_zoom;
    d.quality = request.quality;
    d.system_audio = request.system_audio;
    d.microphone = request.microphone;
    d.camera = request.camera;
    d.hide_controls = request.hide_controls.value_or(true);
    d.live_ink = request.live_ink;
    d.gesture_keys = {GestureKey::option, GestureKey::shift, GestureKey::command, GestureKey::shift};
    d.ink_disappearance = request.ink_disappearance;
    d.click_sounds = request.click_sounds;
    d.click_ripples = request.click_ripples;
    d.typing_zoom = request.typing_zoom;
    d.presenter_mode = request.presenter_mode;
    d.microphone_id = request.microphone_id;
    d.camera_id = request.camera_id;
    return d;
}

ToolOutcome start_in(Recorder& recorder, const std::filesystem::path& destination, const Start& request,
                     capture::session::SessionParts parts) {
    if (auto status = recorder.status(); !status) return status;
    if (recorder.session) return refuse(texts::in_progress);
    if (request.countdown_seconds > 60 ||
        (request.duration_seconds && (*request.duration_seconds < 1 || *request.duration_seconds > 86'400))) {
        return refuse(texts::bad_timing);
    }
    if ((request.camera_id && !request.camera) || (request.microphone_id && !request.microphone)) {
        return refuse(texts::device_off);
    }
    if (auto valid = request.auto_zoom.validate(); !valid) return std::unexpected(history::rule_error(valid.error()));
    if (const auto* region = std::get_if<Source::Region>(&request.source.value); region && !valid_region(*region)) {
        return refuse(texts::bad_region);
    }
    std::optional<std::chrono::nanoseconds> limit;
    if (request.duration_seconds) limit = std::chrono::seconds(*request.duration_seconds);
    auto started = Session::start(destination, capture_target(request.source), recording_options(request), limit,
                                  std::chrono::seconds(request.countdown_seconds), std::move(parts));
    if (!started) return std::unexpected(capture::app_error(started.error()));
    recorder.session.emplace(std::move(*started));
    return recorder.status();
}

ToolOutcome change_pause(Recorder& recorder, bool resume) {
    if (auto status = recorder.status(); !status) return status;
    if (!recorder.session) return refuse(texts::no_recording);
    Session& session = *recorder.session;
    if (session.pause_available(resume)) {
        session.pause_resume();
        return recorder.status();
    }
    // A request for where the session already is, or is already going, is answered with the status.
    const Phase::Kind kind = session.phase().kind;
    const bool there = resume ? (kind == Phase::Starting || kind == Phase::Recording)
                              : (kind == Phase::PauseRequested || kind == Phase::Paused);
    if (!there) return refuse(texts::not_ready);
    return recorder.status();
}

ToolOutcome stop_in(Recorder& recorder) {
    if (recorder.session) {
        recorder.session->stop();
        if (auto collected = recorder.collect(); !collected) return std::unexpected(std::move(collected.error()));
    }
    return recorder.status();
}

ToolOutcome start_recording(const OrvoServer& server, const Start& request) {
    return server.capture([&](Recorder& r) { return start_in(r, server.project, request); });
}

ToolOutcome pause_recording(const OrvoServer& server, const Empty&) {
    return server.capture([](Recorder& r) { return change_pause(r, false); });
}

ToolOutcome resume_recording(const OrvoServer& server, const Empty&) {
    return server.capture([](Recorder& r) { return change_pause(r, true); });
}

ToolOutcome stop_recording(const OrvoServer& server, const Empty&) {
    return server.capture([](Recorder& r) { return stop_in(r); });
}

ToolOutcome get_recording_status(const OrvoServer& server, const Empty&) {
    return server.capture([](Recorder& r) { return r.status(); });
}

}  // namespace orvo::mcp::server::recording
