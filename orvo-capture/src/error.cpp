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
    }
    return "unknown capture fault";
}

std::string Error::to_string() const {
    if (const auto* f = std::get_if<Fault>(&value)) return std::string(fault_text(*f));
    if (const auto* t = std::get_if<Text>(&value)) return std::string(t->get());
    return std::get<System>(value).text;
}

}  // namespace orvo::capture
