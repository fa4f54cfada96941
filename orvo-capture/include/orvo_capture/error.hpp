#pragma once
// The error of the capture library: its fixed texts, two-language messages,
// and the display server's own error texts passed on unchanged.

#include "orvo_i18n/text.hpp"

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace orvo::capture {

enum class Fault : std::uint8_t {
    UnknownSource,         // "unknown capture source"
    DisplayUnavailable,    // "selected display is unavailable"
    WindowNotVisible,      // "selected window is no longer visible"
    RegionOutsideDisplay,  // "capture region is outside display"
    OverlayNotExcludable,  // "drawing overlay is not available for capture exclusion"
    InvalidFrameCount,     // "Invalid audio frame count"
    MissingPcmFormat,      // "Missing PCM format"
    MissingSampleRate,     // "Missing sample rate"
    MissingChannelCount,   // "Missing channel count"
    UnsupportedPcmFormat,  // "Unsupported recording device PCM format"
    InvalidAudioTimestamp, // "Invalid audio timestamp"
    AudioFormatChanged,    // "Audio format changed during recording"
    MissingAudioBuffer,    // "Missing audio buffer"
    InvalidPcmLayout,      // "Invalid PCM layout"
    ShortAudioBuffer,      // "Short audio buffer"
    AudioClockJump,        // "Audio clock discontinuity"
    NoScreenFrames,        // "the screen recording received no frame"
    ScreenFrameSize,       // "a screen frame's size differs from the recording's"
    SampleTooLong,         // "a screen sample lasts longer than the movie can store"
    CameraReadiness,       // "Invalid camera readiness response"
    CameraClosed,          // "Camera is closed"
    MissingCameraFrame,    // "Missing first camera frame"
    CameraTimestamp,       // "Invalid camera timestamp"
};

// The fixed English text of a fault.
std::string_view fault_text(Fault fault);

struct Error {
    // The display server's or the operating system's description of a failed request, or a
    // message made from a helper program's own text.
    struct System {
        std::string text;
    };

    std::variant<Fault, Text, System> value;

    Error() = default;
    template <class T>
        requires std::constructible_from<decltype(value), T>
    explicit Error(T v) : value(std::move(v)) {}

    bool is(Fault f) const { return std::holds_alternative<Fault>(value) && std::get<Fault>(value) == f; }
    // The text shown to the user (a two-language message in the current language).
    std::string to_string() const;
};

}  // namespace orvo::capture
