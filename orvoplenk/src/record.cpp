// record: one take of the capture engine from the command line, ended by
// Ctrl+C (or SIGTERM, or the terminal hanging up) or by its duration.
//
// With ORVO_STREAM_COUNTS naming a file, a take that ended well writes its screen stream's
// counters into it, one "KEY VALUE" a line (see platform::counter_lines), then the screen
// movie's (written, queue_dropped, queue_refused), for a run that must tell pictures the desktop never gave
// from pictures the recorder lost.

#include "subcommands.hpp"

#include "orvo_capture/interrupted.hpp"
#include "orvo_capture/take.hpp"
#include "orvo_platform/signals.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace orvo::cli {
namespace {

void write_error_line(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

// The stream's counters into the file ORVO_STREAM_COUNTS names, when it names one.
void write_stream_counts(const capture::Recording& recording) {
    const char* path = std::getenv("ORVO_STREAM_COUNTS");
    if (path == nullptr || *path == '\0') return;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path, "we"), &std::fclose);
    const std::string lines = platform::counter_lines(recording.stream) + capture::counter_lines(recording.movie);
    if (!file || std::fwrite(lines.data(), 1, lines.size(), file.get()) != lines.size())
        write_error_line(fmt::format("orvoplenk record: cannot write the stream's counters to {}", path));
}

}  // namespace

capture::Devices record_devices(const Record& record) {
    capture::Devices d;
    d.system_audio = record.system_audio;
    d.microphone = record.microphone;
    d.camera = record.camera;
    d.camera_background = core::CameraBackground::original();
    d.hide_controls = false;
    d.live_ink = record.live_ink;
    d.gesture_keys = {capture::gesture_keys::GestureKey::option, capture::gesture_keys::GestureKey::shift,
                      capture::gesture_keys::GestureKey::command, capture::gesture_keys::GestureKey::shift};
    d.ink_disappearance = core::InkDisappearance::fade;
    d.click_sounds = record.click_sounds;
    d.click_ripples = record.click_ripples;
    d.typing_zoom = record.typing_zoom;
    d.presenter_mode = core::PresenterMode::off;
    d.microphone_id.reset();
    d.camera_id.reset();
    d.auto_zoom = core::AutoZoomSettings{200, 2000, 3000};
    d.quality = record_quality(record.quality);
    return d;
}

core::CaptureQuality record_quality(std::string_view text) {
    if (text == "retina60") return core::CaptureQuality::retina60;
    if (text == "retina") return core::CaptureQuality::retina;
    return core::CaptureQuality::standard;
}

std::string recorded_line(std::string_view out, const capture::Recording& recording) {
    return fmt::format("Recorded {} ({:.2f} s, {} telemetry events, {} click{})", out,
                       static_cast<double>(recording.duration.value) / static_cast<double>(Tick::TICKS_PER_SECOND),
                       recording.events, recording.clicks, recording.clicks == 1 ? "" : "s");
}

std::expected<std::optional<std::string>, AppError> run_record(const Record& record) {
    auto control = capture::session::Control::create(std::chrono::nanoseconds::zero());
    control->on_recording = [] { write_error_line("Recording. Press Ctrl+C to finish."); };
    // Helpers learn that we stopped listening from a failed write, not from a signal; so does a
    // result line written after the terminal went away.
    if (auto ignored = platform::ignore_broken_pipes(); !ignored) return std::unexpected(core::app_error(ignored.error()));
    // Every stop signal finishes the take; one that comes while it finishes changes nothing.
    auto installed = platform::handle_stop_signals([control] {
        std::lock_guard lock(control->mutex);
        control->interrupt.store(true);
    });
    if (!installed) return std::unexpected(core::app_error(installed.error()));

    capture::CaptureTarget target;
    if (record.window_id) target.value = capture::CaptureTarget::Window{*record.window_id};
    else target.value = capture::CaptureTarget::MainDisplay{};
    std::optional<capture::TimeLeft> time_left;
    if (record.duration) time_left = capture::TimeLeft{*record.duration, 0};

    // Takes of this place that a crash or a kill cut short are published before the new one.
    for (const capture::interrupted::Outcome& outcome : capture::interrupted::recover_beside(record.out))
        write_error_line(outcome.note());

    auto recording = capture::record_with_preview(record.out, time_left, target, record_devices(record),
                                                  control->interrupt, control, nullptr, std::nullopt);
    if (!recording) return std::unexpected(capture::app_error(recording.error()));
    for (const std::string& note : recording->notes) write_error_line(note);
    write_stream_counts(*recording);
    return recorded_line(record.out, *recording);
}

}  // namespace orvo::cli
