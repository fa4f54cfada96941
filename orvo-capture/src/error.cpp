#include "orvo_capture/error.hpp"

namespace orvo::capture {

std::string_view fault_text(Fault fault) {
    switch (fault) {
        case Fault::UnknownSource: return "unknown capture source";
        case Fault::DisplayUnavailable: return "selected display is unavailable";
        case Fault::WindowNotVisible: return "selected window is no longer visible";
        case Fault::RegionOutsideDisplay: return "capture region is outside display";
        case Fault::OverlayNotExcludable: return "drawing overlay is not available for capture exclusion";
        case Fault::InvalidFrameCount: return "Invalid audio frame count";
        case Fault::MissingPcmFormat: return "Missing PCM format";
        case Fault::MissingSampleRate: return "Missing sample rate";
        case Fault::MissingChannelCount: return "Missing channel count";
        case Fault::UnsupportedPcmFormat: return "Unsupported recording device PCM format";
        case Fault::InvalidAudioTimestamp: return "Invalid audio timestamp";
        case Fault::AudioFormatChanged: return "Audio format changed during recording";
        case Fault::MissingAudioBuffer: return "Missing audio buffer";
        case Fault::InvalidPcmLayout: return "Invalid PCM layout";
        case Fault::ShortAudioBuffer: return "Short audio buffer";
        case Fault::AudioClockJump: return "Audio clock discontinuity";
        case Fault::NoScreenFrames: return "the screen recording received no frame";
        case Fault::ScreenFrameSize: return "a screen frame's size differs from the recording's";
        case Fault::SampleTooLong: return "a screen sample lasts longer than the movie can store";
        case Fault::CameraReadiness: return "Invalid camera readiness response";
        case Fault::CameraClosed: return "Camera is closed";
        case Fault::MissingCameraFrame: return "Missing first camera frame";
        case Fault::CameraTimestamp: return "Invalid camera timestamp";
        case Fault::ExpectedBundle: return "expected a .orvoplenk output directory";
        case Fault::OutputExists: return "output project already exists";
        case Fault::DurationNotPositive: return "duration must be positive";
        case Fault::DurationTooLong: return "duration is too long";
        case Fault::ConflictingModifiers: return "conflicting drawing modifiers";
        case Fault::EmptyCaptureTarget: return "empty capture target";
        case Fault::NoSyncClock: return "No screen synchronization clock";
        case Fault::EndedUnexpectedly: return "recording ended unexpectedly";
        case Fault::DeadlineOverflow: return "capture deadline overflow";
        case Fault::NoFinalization: return "waiting for MP4 finalization";
        case Fault::MissingScreenHostTime: return "missing screen host timestamp";
        case Fault::NoFirstVideoFrame: return "no first video frame";
        case Fault::MissingInterval: return "missing synchronized interval";
        case Fault::StartingDrawingPanel: return "starting drawing panel";
        case Fault::MissingDrawingPanel: return "missing drawing panel";
        case Fault::ClosedDrawingPanel: return "closed drawing panel";
        case Fault::DrawingPanelUnfinished: return "drawing panel did not finish";
        case Fault::DrawingPanelStopped: return "drawing panel stopped unexpectedly";
        case Fault::DrawingDataTooLarge: return "drawing data exceeds limit";
        case Fault::IncompleteFocusPosition: return "incomplete focus position";
        case Fault::InvalidFocusPosition: return "invalid focus position";
        case Fault::InvalidFocusTick: return "invalid focus tick";
        case Fault::InvalidFocusCoordinate: return "invalid focus coordinate";
        case Fault::FocusOutputNotText: return "typing focus output is not UTF-8 text";
        case Fault::FocusTrackTooLong: return "typing focus track exceeds limit";
        case Fault::FocusTimedOut: return "typing focus helper timed out";
        case Fault::FocusFailed: return "typing focus helper failed";
        case Fault::ChooseVideoFile: return "Choose a local video file";
        case Fault::ProjectExtension: return "Project filename must end in .orvoplenk";
        case Fault::ProjectExists: return "A project with this name already exists";
        case Fault::MissingProjectFolder: return "Missing project directory";
        case Fault::ConversionFailed: return "ffmpeg could not convert this movie to H.264";
        case Fault::ResolutionLimit: return "Movie exceeds the editor resolution limit";
        case Fault::EmptyPath: return "cannot make an empty path absolute";
        case Fault::RecordingOutsideProject: return "the recording is not inside the project folder";
        case Fault::InvalidRecordingPath: return "invalid recording path";
        case Fault::RecordingNotSeparate: return "expected a separate recording inside the project";
        case Fault::ExpectedNewRecording: return "expected a new recording";
        case Fault::CombinedTooLong: return "combined duration is too long";
        case Fault::AlreadyAttached: return "this recording is already attached";
        case Fault::StitchCount: return "Choose between two and 64 projects";
        case Fault::StitchDestination: return "Choose a new .orvoplenk project";
        case Fault::MissingDestinationFolder: return "Missing destination folder";
        case Fault::EmptyInputClip: return "Input clip is empty";
        case Fault::JoinedTiming: return "Joined video timing mismatch";
        case Fault::NoCompletedTakes: return "no completed recording takes";
        case Fault::EmptyTake: return "empty recording take";
        case Fault::MissingCameraTake: return "missing camera take";
        case Fault::DestinationExists: return "recording destination already exists";
        case Fault::MissingRecordingFolder: return "missing recording folder";
        case Fault::ResultCollected: return "recording result already collected";
    }
    return "unknown capture fault";
}

std::string Error::to_string() const {
    std::string text;
    if (const auto* f = std::get_if<Fault>(&value)) text = fault_text(*f);
    else if (const auto* t = std::get_if<Text>(&value)) text = t->get();
    else if (const auto* s = std::get_if<System>(&value)) text = s->text;
    else if (const auto* io = std::get_if<Io>(&value)) text = io->source.message();
    else text = std::get<core::Error>(value).to_string();
    if (!subject.empty()) text += ": " + subject;
    return text;
}

std::string Error::chain() const { return app_error(*this).text(); }

core::AppError app_error(const Error& error) {
    core::AppError app{error.to_string(), error.causes, error.passed_on};
    if (const auto* io = std::get_if<Error::Io>(&error.value)) app.system = core::SystemCause{io->source, {}};
    if (const auto* project = std::get_if<core::Error>(&error.value)) {
        if (auto cause = core::cause_text(*project)) app.causes.insert(app.causes.begin(), std::move(*cause));
        app.system = core::system_cause(*project);
    }
    for (const std::string& line : error.context) static_cast<void>(std::move(app).with_context(line));
    return app;
}

}  // namespace orvo::capture
